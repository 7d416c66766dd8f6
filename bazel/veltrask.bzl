"""Bazel rules that convert Veltrask documents.

    load("//bazel:veltrask.bzl", "veltrask_object", "veltrask_scene")

    veltrask_scene(name = "harbour", src = "harbour.xml")   # -> harbour.scene
    veltrask_object(name = "crate", src = "crate.xml")      # -> crate.object

Each document is one action, `veltrask -o <out> <src>`, whose only inputs are the document
and the converter, so its result depends on nothing else: Bazel runs the actions in
parallel, caches them (--disk_cache, --remote_cache) and can send them to other machines
(--remote_executor) with no change to the tool.

The converter is a label to an executable, by default `//:veltrask` of the repository
these rules come from: in the project's own tree (or a repository of it, loaded as
`@veltrask//bazel:veltrask.bzl`) the converter built from source. Loaded from an install
prefix (`@veltrask//share/veltrask/bazel:veltrask.bzl`), `@veltrask//:veltrask` is the
installed one when the repository of the prefix names it so:

    new_local_repository(
        name = "veltrask",
        path = "/usr",
        build_file_content = 'alias(name = "veltrask", actual = "bin/veltrask", visibility = ["//visibility:public"])',
    )

or each rule is given `converter = "@veltrask//:bin/veltrask"`.

A document of the other kind (an object document given to veltrask_scene) fails its action
and leaves no output.

`opts` passes options to the converter, for example `opts = ["--werror"]` (a warning fails
the build) or `opts = ["-Wno-unknown-element"]`; every conversion runs with -q, so a
successful one prints nothing.
"""

def _veltrask_convert_impl(ctx):
    output = ctx.actions.declare_file(ctx.attr.name + "." + ctx.attr.kind)
    ctx.actions.run(
        executable = ctx.executable.converter,
        # -q: a successful conversion prints nothing; opts reach the converter as given.
        arguments = ["-q"] + ctx.attr.opts + ["-o", output.path, ctx.file.src.path],
        inputs = [ctx.file.src],
        outputs = [output],
        mnemonic = "VeltraskConvert",
        progress_message = "Converting %s to %s" % (ctx.file.src.short_path, output.short_path),
    )
    return [DefaultInfo(files = depset([output]))]

_veltrask_convert = rule(
    implementation = _veltrask_convert_impl,
    attrs = {
        "src": attr.label(allow_single_file = True, mandatory = True),
        "kind": attr.string(values = ["scene", "object"], mandatory = True),
        "converter": attr.label(executable = True, allow_single_file = True, cfg = "exec", mandatory = True),
        "opts": attr.string_list(doc = "Converter options, e.g. [\"--werror\", \"-Wno-unknown-element\"]"),
    },
)

# Resolved where this file lives: //:veltrask of its own repository, not of the caller's.
_DEFAULT_CONVERTER = Label("//:veltrask")

def veltrask_scene(name, src, converter = _DEFAULT_CONVERTER, **kwargs):
    """Converts the scene document src into <name>.scene."""
    _veltrask_convert(name = name, src = src, kind = "scene", converter = converter, **kwargs)

def veltrask_object(name, src, converter = _DEFAULT_CONVERTER, **kwargs):
    """Converts the object document src into <name>.object."""
    _veltrask_convert(name = name, src = src, kind = "object", converter = converter, **kwargs)
