// The command line of TELDO.EXE (argv from the PSP) and the program's entry.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "dos/pc/dos/dos_calls.h"

extern "C" {
int main(int argc, char** argv);
void teldo_dos_install_break_handler();
}

namespace {

constexpr int kMaxArgs = 32;
char commandTail[128];
char programPath[80];
char* argvTable[kMaxArgs + 1];

// DOS 3 and later put the program's full path after the environment's closing empty string.
void readProgramPath() {
    const uint16_t psp = teldo::dos::programSegment();
    const uint16_t env = teldo::dos::farWord(psp, 0x2C);
    strcpy(programPath, "TELDO.EXE");
    if (env == 0) return;
    uint16_t at = 0;
    while (at < 0x7FFF && !(teldo::dos::farByte(env, at) == 0 && teldo::dos::farByte(env, at + 1) == 0)) ++at;
    if (at >= 0x7FFF || teldo::dos::farWord(env, at + 2) == 0) return;
    at += 4;
    size_t n = 0;
    while (n + 1 < sizeof programPath) {
        const char ch = static_cast<char>(teldo::dos::farByte(env, static_cast<uint16_t>(at + n)));
        if (ch == '\0') break;
        programPath[n++] = ch;
    }
    if (n > 0) programPath[n] = '\0';
}

// The command tail at PSP:80h (length byte, text, CR), split at blanks and tabs.
int splitCommandTail() {
    const uint16_t psp = teldo::dos::programSegment();
    size_t length = teldo::dos::farByte(psp, 0x80);
    if (length > sizeof commandTail - 1) length = sizeof commandTail - 1;
    for (size_t i = 0; i < length; ++i) commandTail[i] = static_cast<char>(teldo::dos::farByte(psp, static_cast<uint16_t>(0x81 + i)));
    commandTail[length] = '\0';
    int argc = 0;
    argvTable[argc++] = programPath;
    char* p = commandTail;
    while (*p != '\0' && *p != '\r') {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (*p == '\0' || *p == '\r') break;
        if (argc == kMaxArgs) break;
        argvTable[argc++] = p;
        while (*p != '\0' && *p != '\r' && *p != ' ' && *p != '\t') ++p;
    }
    if (*p == '\r') *p = '\0';
    argvTable[argc] = nullptr;
    return argc;
}

}  // namespace

extern "C" {

// Called by the start-up code once .bss is clear and constructors have run.
[[noreturn]] void teldo_dos_run() {
    teldo_dos_install_break_handler();
    readProgramPath();
    const int argc = splitCommandTail();
    exit(main(argc, argvTable));
}

}  // extern "C"
