// Storage from the C allocator, owned like a unique_ptr and given back with
// free(). Buffers the run cannot do without come from malloc or calloc, which
// say by a null pointer that there is no room: C++'s allocation would throw
// instead, and under a tight address-space limit the throw itself may find
// none. The object in it is not destroyed: use it for trivially destructible
// types.
#pragma once
#include <cstdlib>
#include <memory>

namespace coresim {

struct free_deleter {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
using malloc_ptr = std::unique_ptr<T, free_deleter>;

}  // namespace coresim
