// Waits until Windows reports the wanted number of monitors: Wine can keep reporting an old
// layout for a while after the X server's outputs change.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 2;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    for (int i = 0; i < seconds * 10; ++i) {
        if (GetSystemMetrics(SM_CMONITORS) >= wanted)
            return 0;
        Sleep(100);
    }
    std::fprintf(stderr, "WaitForMonitors: %d monitor(s), wanted %d\n", GetSystemMetrics(SM_CMONITORS), wanted);
    return 1;
}
