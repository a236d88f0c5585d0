// desktop_leaks.h - what leak checking in sanitizer builds leaves alone.
//
// Fontconfig (under GTK's text) and D-Bus (under GTK and SDL) keep
// allocations for the life of the process by design; they are not ours to
// free. Included by the desktop code of GTK and of SDL; weak, so a program
// with both holds one copy.
#pragma once

extern "C" __attribute__((weak, used)) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
