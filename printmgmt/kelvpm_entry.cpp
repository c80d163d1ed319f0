// Entry of libkelvpm.so. The library's exports (the TNV API, when it is built) are
// listed in kelvpm.map; everything else of kelvpm_core stays hidden inside it.
namespace kelv::pm {}
