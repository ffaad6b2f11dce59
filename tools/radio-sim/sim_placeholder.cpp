// Defines one global integer, initially zero, and no functions.
int placeholder_sim = 0;
