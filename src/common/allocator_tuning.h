#pragma once

namespace quarn {

// Keeps freed memory in the process instead of returning it to the kernel at
// once: answers of a megabyte or more (configuration documents, site lists)
// would otherwise be built in fresh pages each time, and page faults cost more
// than the encoding itself on virtual machines.
void tuneAllocator();

}  // namespace quarn
