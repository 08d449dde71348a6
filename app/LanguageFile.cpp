// Language-file lookups.
