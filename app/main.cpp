#include <cstdio>

int main() { std::puts("talvex-cps " TALVEX_VERSION); }
