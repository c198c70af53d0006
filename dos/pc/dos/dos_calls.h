// The few DOS services the runtime and the platform layer call (int 21h), one place.
// Every pointer is an offset in the program's one segment, which DS holds.
#pragma once
#include <stdint.h>

namespace teldo::dos {

// Carry clear: result in ax. Carry set: -1 (the DOS error code is of no use here).
inline int32_t openForReading(const char* name) {
    uint16_t ax = 0x3D00;
    uint8_t failed = 0;
    asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(failed) : "d"(name) : "memory", "cc");
    return failed ? -1 : ax;
}

// int 21h AH=3Fh (read) or 40h (write): bytes moved (0 at end of file), or -1.
inline int32_t transferHandle(uint16_t function, uint16_t handle, const void* buf, uint16_t count) {
    uint16_t ax = function;
    uint8_t failed = 0;
    asm volatile("int $0x21\n\tsetc %1"
                 : "+a"(ax), "=qm"(failed)
                 : "b"(handle), "c"(count), "d"(buf)
                 : "memory", "cc");
    return failed ? -1 : ax;
}

inline int32_t readHandle(uint16_t handle, void* buf, uint16_t count) {
    return transferHandle(0x3F00, handle, buf, count);
}

inline int32_t writeHandle(uint16_t handle, const void* buf, uint16_t count) {
    return transferHandle(0x4000, handle, buf, count);
}

inline bool closeHandle(uint16_t handle) {
    uint16_t ax = 0x3E00;
    uint8_t failed = 0;
    asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(failed) : "b"(handle) : "memory", "cc");
    return !failed;
}

// IOCTL "get device information": -1 on failure.
inline int32_t deviceInfo(uint16_t handle) {
    uint16_t ax = 0x4400;
    uint16_t dx = 0;
    uint8_t failed = 0;
    asm volatile("int $0x21\n\tsetc %2" : "+a"(ax), "=d"(dx), "=qm"(failed) : "b"(handle) : "cc");
    return failed ? -1 : dx;
}

[[noreturn]] inline void terminate(uint8_t status) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)) : "memory");
    __builtin_unreachable();
}

// A 16-bit word at segment:offset, read through FS (the compiler never uses FS).
inline uint16_t farWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint8_t farByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t programSegment() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

}  // namespace teldo::dos
