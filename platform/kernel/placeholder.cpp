// Kernel stand-in arrives here.
