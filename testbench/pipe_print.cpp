// Trace printer (to be filled in).
