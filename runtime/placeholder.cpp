// Runtime units arrive here.
