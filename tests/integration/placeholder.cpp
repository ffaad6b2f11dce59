// Defines one global integer, initialised to zero, and contains no tests.
int placeholder_integration = 0;
