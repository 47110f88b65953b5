#pragma once

// Hands the memory that the program has freed back to the system. The C library keeps what a
// large reading freed for later use; after a hostile import that is hundreds of megabytes
// the program would go on holding.
void ReleaseFreeMemory();
