// Compiled only to make asio_pch.h's precompiled header for the programs.
int main() { return 0; }
