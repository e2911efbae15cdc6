// Does nothing: the floor that runs of a are measured against.
int main() { return 0; }
