// Shows what the engine does so far; replaced by fuller demonstrations as the
// engine grows.
#include <cstdio>

int main()
{
    std::printf("Telva engine demonstration: the engine is being built; "
                "nothing to show yet beyond a successful build.\n");
    return 0;
}
