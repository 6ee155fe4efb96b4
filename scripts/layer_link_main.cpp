// The program each layer's link check builds: nothing runs; the link
// brings in every object of the layer, and whatever those call must come
// from the layer or from the layers below it.
int main() { return 0; }
