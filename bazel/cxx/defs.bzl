"""How the project's C++ is compiled under Bazel, the same way as under CMake."""

load("@rules_cc//cc:defs.bzl", "cc_library")

# The flags of the CMake build (CMakeLists.txt): C++17 without extensions, the warnings,
# and the same bytes on every machine: no contraction of a*b+c into fused multiply-adds,
# no excess precision on x87 hosts. The optimisation level comes from the compilation mode
# (.bazelrc: opt, as the exec configuration that runs the converter in the rules).
VELTRASK_COPTS = [
    "-std=c++17",
    "-Wall",
    "-Wextra",
    "-ffp-contract=off",
] + select({
    "//bazel/cxx:x86_32": ["-msse2", "-mfpmath=sse"],
    "//conditions:default": [],
})

def veltrask_layer(name, deps = [], generated_hdrs = [], **kwargs):
    """One layer of the project: the library of the calling folder.

    Its sources and private headers are the .cpp and .h files of the folder, its public
    headers those of include/veltrask/, included as "veltrask/<name>.h" (as under CMake,
    cmake/VeltraskLayers.cmake). It sees its own headers and those of deps, nothing above.

    Args:
      name: the layer's name (the folder's).
      deps: the layers below it and the system libraries it uses (//bazel/cxx).
      generated_hdrs: public headers made by a rule of the folder, under include/veltrask/.
      **kwargs: passed on to cc_library.
    """
    cc_library(
        name = name,
        srcs = native.glob(["*.cpp", "*.h"]),
        hdrs = native.glob(["include/veltrask/*.h"]) + generated_hdrs,
        strip_include_prefix = "include",
        copts = VELTRASK_COPTS,
        deps = deps,
        visibility = ["//:__subpackages__"],
        **kwargs
    )
