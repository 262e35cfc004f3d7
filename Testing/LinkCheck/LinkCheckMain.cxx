// Linked alone against one library: the link fails if that library needs a symbol
// that none of its stated dependencies provide.
int main() { return 0; }
