// Memory and process exit of TELDO.EXE.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

// First fit over the space between the program's data and its stack; 0 when it is full.
void* malloc(size_t size);
void free(void* block);
// Runs the atexit functions, then ends the program with int 21h AH=4Ch.
__attribute__((noreturn)) void exit(int status);
int atexit(void (*function)(void));
void abort(void) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
