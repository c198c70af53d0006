// What the sections of the DOS C runtime tell one another.
#pragma once

extern "C" {
// Closes every file still open (exit does, before the program ends).
void teldo_dos_close_files();
}
