#pragma once
// The one JSON type of the native side. nlohmann's default object keeps its keys
// sorted, which is the order every object the program writes must have.
#include <nlohmann/json.hpp>

namespace lumo {
using Json = nlohmann::json;
}
