// Entry of libkelvpm.so. The library's exports (the TNV API and the two option
// classes) are listed in kelvpm.map; everything else of kelvpm_core, which is
// linked whole, stays hidden inside it.
namespace kelv::pm {}
