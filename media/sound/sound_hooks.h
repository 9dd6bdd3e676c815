// Installs the sound core's functions where the audio output thread and
// the event dispatcher call them (gAudioHooks, gMediaEventHooks).
#pragma once

void InstallSoundCoreHooks();
