// PROBE.EXE: proves the DOS build chain and the runtime inside DOSBox.
//   PROBE            prints what the runtime formats and exits with status 7
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    printf("hello %d args\n", argc);
    for (int i = 0; i < argc; ++i) printf("[%s]\n", argv[i]);
    printf("%02x %02X %5u|%-4d|%c %s %%\n", 0xab, 0x0c, 38400u, -7, 'Q', "ok");
    void* a = malloc(16384);
    void* b = malloc(16384);
    printf("malloc %s\n", a != nullptr && b != nullptr && a != b ? "yes" : "no");
    free(a);
    free(b);
    void* c = malloc(30000);
    printf("again %s\n", c != nullptr ? "yes" : "no");
    free(c);
    return 7;
}
