// A program that only carries the executable's resources, for the resources test.
int main() { return 0; }
