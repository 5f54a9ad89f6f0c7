#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tervalane {

// Files another program promised in a drag and writes only once the drop is
// taken: it names them first, then writes each into the folder it is given
// and tells of each as it lands, successfully or not.
class PromiseReceiver {
public:
    // A delivered file's absolute path, or the error that stopped it (then
    // the path may be empty). Called on the main thread, once per file.
    using Delivery = std::function<void(std::string path, std::exception_ptr error)>;

    virtual ~PromiseReceiver() = default;

    // The names of the promised files; none means nothing will be written.
    virtual std::vector<std::string> fileNames() const = 0;
    // Asks for every promised file in inbox; returns at once.
    virtual void receive(const std::string& inbox, Delivery delivery) = 0;
};

} // namespace tervalane
