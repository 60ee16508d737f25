// The program's entry: the desktop build hands straight to the engine; the
// app flavour first maps the app's folders onto the per-user places.
#include "app/engine.h"

int main(int argc, char **argv)
{
    return velk_engine_main(argc, argv);
}
