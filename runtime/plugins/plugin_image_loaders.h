// The image-loader plug-ins behind the imaging layer's picture loading:
// LoadRawImage and IdentifyPicture ask the loaded plug-ins with the image
// capability in list order before the built-in readers.
#pragma once

// Installs the imaging layer's image-plugin hooks over the plug-in list;
// the plug-in manager calls it when it sets up an image loader.
void InstallImageLoaderHooks();
// Removes them again (the plug-ins are about to be unloaded).
void RemoveImageLoaderHooks();
