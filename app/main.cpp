#include "app/TransportSelfTest.h"

#include <iostream>
#include <span>

int main(int argc, char** argv) {
    std::span<const char* const> arguments(argv + 1, static_cast<size_t>(argc - 1));
    if (tervalane::app::asksForTransportSelfTest(arguments))
        return tervalane::app::runTransportSelfTest(std::cout);
    std::cerr << "The Tervalane window is not built yet; "
                 "tervalane --verify-transport checks the network library.\n";
    return 1;
}
