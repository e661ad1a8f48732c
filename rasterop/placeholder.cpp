// Raster operations arrive here.
