// Memory and string helpers of TELDO.EXE.
#include <stddef.h>
#include <string.h>

extern "C" {

// rep movsb/stosb run with 16-bit addresses here (CX, SI, DI): every block is below 64 KiB.
void* memset(void* dest, int value, size_t count) {
    void* d = dest;
    // The instruction advances DI and counts CX down to zero, so both are in-out operands; the
    // copy in d leaves dest intact for the return.
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return dest;
}

void* memcpy(void* dest, const void* src, size_t count) {
    void* d = dest;
    // Copies upward, so a dest that overlaps above src would reread bytes already overwritten;
    // memmove handles that case.
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(count) : : "memory");
    return dest;
}

void* memmove(void* dest, const void* src, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        for (size_t i = 0; i < count; ++i) d[i] = s[i];
    } else {
        // Starting at the top saves each source byte before it is overwritten: moving "abc" up by
        // one writes c, b, a.
        for (size_t i = count; i > 0; --i) d[i - 1] = s[i - 1];
    }
    return dest;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

int strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    // Unsigned, so 0x80 sorts above 0x7F; "ab" against "abc" gives 0 - 99 = -99.
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

char* strcpy(char* dest, const char* src) {
    char* d = dest;
    while ((*d++ = *src++) != '\0') {}
    return dest;
}

char* strncpy(char* dest, const char* src, size_t count) {
    size_t i = 0;
    for (; i < count && src[i] != '\0'; ++i) dest[i] = src[i];
    // Pads only a short src: "ab" with count 4 gets two zeros, "abcd" gets no terminator.
    for (; i < count; ++i) dest[i] = '\0';
    return dest;
}

}  // extern "C"
