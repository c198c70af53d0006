// The C input/output that TELDO.EXE offers: console output and read-only files over DOS.
#pragma once
#include <stddef.h>
#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EOF (-1)

// An open file: a DOS handle with a read buffer. Files open for reading only; "b" in the
// mode selects binary, otherwise text mode turns a CR LF pair into one '\n'.
typedef struct teldo_dos_file FILE;

// Conversions: d i u x X c s %, with the flags - 0 + blank, a width and a precision
// (digits or *), and the length letters h l z (int and long are both 32 bits here).
// Text-mode console: '\n' goes out as CR LF.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args);
int snprintf(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf(char* out, size_t size, const char* format, va_list args);
int putchar(int ch);
int puts(const char* text);

FILE* fopen(const char* name, const char* mode);
char* fgets(char* buf, int size, FILE* file);
int fgetc(FILE* file);
int getc(FILE* file);
int ungetc(int ch, FILE* file);
int ferror(FILE* file);
int feof(FILE* file);
int fclose(FILE* file);
int fflush(FILE* file);

#ifdef __cplusplus
}
#endif
