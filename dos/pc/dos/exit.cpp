// Program exit of TELDO.EXE: atexit and static destructors, then int 21h AH=4Ch.
#include <stdlib.h>

#include "dos/pc/dos/dos_calls.h"
#include "dos/pc/dos/runtime.h"

namespace {

constexpr int kMaxExitFunctions = 8;
void (*exitFunctions[kMaxExitFunctions])(void);
int exitFunctionCount = 0;

struct CxaExit {
    void (*function)(void*);
    void* argument;
};
CxaExit cxaExitFunctions[kMaxExitFunctions];
int cxaExitCount = 0;

}  // namespace

extern "C" {

void* __dso_handle = nullptr;

// The third argument, the module's handle, is ignored: there is one program and one list. A full
// table gives -1 and the destructor is not recorded.
int __cxa_atexit(void (*function)(void*), void* argument, void*) {
    if (cxaExitCount == kMaxExitFunctions) return -1;
    cxaExitFunctions[cxaExitCount++] = {function, argument};
    return 0;
}

void __cxa_pure_virtual() {
    static const char text[] = "pure virtual call\r\n";
    teldo::dos::writeHandle(2, text, sizeof text - 1);
    teldo::dos::terminate(0xFF);
}

int atexit(void (*function)(void)) {
    if (exitFunctionCount == kMaxExitFunctions) return -1;
    exitFunctions[exitFunctionCount++] = function;
    return 0;
}

// Both lists run last in, first out, the atexit list before the destructors. The count drops
// before each call, so a handler that registers another in its own list has it run by the same
// loop.
void exit(int status) {
    while (exitFunctionCount > 0) exitFunctions[--exitFunctionCount]();
    while (cxaExitCount > 0) {
        const CxaExit& entry = cxaExitFunctions[--cxaExitCount];
        entry.function(entry.argument);
    }
    // Files close last, since handlers and destructors may still read them.
    teldo_dos_close_files();
    // DOS takes one byte of status: 256 ends as 0.
    teldo::dos::terminate(static_cast<uint8_t>(status));
}

void abort(void) { teldo::dos::terminate(3); }

}  // extern "C"
