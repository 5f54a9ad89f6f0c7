/*
 * Pairs each error case with the text shown for it, looked up once on construction and stored
 * beside the case.
 */
#include "workspace/PromisedFileError.h"

namespace tervalane {

namespace {

std::string describe(PromisedFileError::Case kind) {
    switch (kind) {
    case PromisedFileError::Case::notDelivered:
        return "The program the files were dragged from did not deliver them in time. Drop them "
               "again.";
    }
    // A kind without a case above gets an empty description.
    return {};
}

} // namespace

PromisedFileError::PromisedFileError(Case kind) : kind_(kind), description_(describe(kind)) {}

} // namespace tervalane
