#include "platform/linux/thread_signal.h"

#include "platform/linux/memory.h"

vlSignal *NewSignal()
{
    vlSignal *s = static_cast<vlSignal *>(AllocMemory(sizeof(vlSignal), 1));
    if (!s)
        return nullptr;
    if (pthread_cond_init(&s->condition, nullptr) != 0) {
        FreeMemory(s);
        return nullptr;
    }
    return s;
}

void SetSignal(vlSignal *signal)
{
    signal->flag = 1;
    pthread_cond_signal(&signal->condition);
}

int32_t WaitSignal(vlSignal *signal, vlMutex *mutex, vlThread *)
{
    // The loop absorbs spurious wake-ups.
    while (signal->flag == 0)
        pthread_cond_wait(&signal->condition, &mutex->mutex);
    signal->flag = 0;
    return 0;
}

void FreeSignal(vlSignal *signal)
{
    if (!signal)
        return;
    pthread_cond_destroy(&signal->condition);
    FreeMemory(signal);
}
