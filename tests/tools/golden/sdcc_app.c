/* The application behind sdcc_app.ihx, SDCC's own Intel HEX output, made by
 *   sdcc -mhc08 --code-loc 0x2002 --out-fmt-ihx sdcc_app.c
 * The loader starts an application through the word at 0x2000. */
#define PTA (*(volatile unsigned char *)0x0000)
#define DDRA (*(volatile unsigned char *)0x0004)

__code const unsigned int __at(0x2000) start_vector = 0x2002;

const char pattern[] =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

void start(void) {
    unsigned char i = 0;
    DDRA = 0xFF;
    for (;;) PTA = pattern[i++];
}
