#!/usr/bin/env bash
# Builds the project with Bazel from source, offline, on two "machines" that share a remote
# cache served by a real HTTP server (nginx with WebDAV PUT, on 127.0.0.1):
#   remote_cache_test.sh <veltrask build dir> <veltrask source dir>
#
# Machine A is one copy of the tree with its own output root: `bazel build //...` compiles
# everything, converts the examples (//examples:all) and uploads to the cache. Its
# //:veltrask and //:chunkdump must behave like the CMake build's on every example,
# fixture and fuzzing input (output bytes, standard output and error, status), and the examples
# it converts must be the bytes the CMake-built converter writes.
# Machine B is a second copy at another path with another output root and another PATH:
# the same build must execute nothing itself (every process a remote cache hit, each
# conversion among them) and give identical outputs.
# The servers (both Bazel servers, nginx) are stopped whatever happens. Exits 77 (skipped)
# where bazel is not installed.
set -euo pipefail
export LC_ALL=C

if ! command -v bazel >/dev/null; then
    echo "SKIPPED: bazel is not installed (Debian package bazel-bootstrap; scripts/setup.sh installs it)"
    exit 77
fi

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || fail "nginx is not installed (Debian package nginx-light; scripts/setup.sh installs it)"

build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
jobs=4
started=$SECONDS

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrask-bazel-cache.XXXXXX")
machine_a=$work/a/veltrask
machine_b=$work/b/studio/checkout/veltrask
nginx_pid=""
client_pid=""

bazel_in() { # <workspace> <output root> <bazel command and arguments...>
    local workspace=$1 root=$2 status=0
    shift 2
    # No rc file of the user's (a cache configured there would serve machine A); Debian's
    # system rc file is needed (it points bazel at its install base). A server that is not
    # shut down (the test killed) ends by itself. The client runs in the background so that
    # a signal to the test is handled at once (the trap interrupts it), not after the build.
    (cd "$workspace" && exec bazel --nohome_rc --output_user_root="$root" --max_idle_secs=120 "$@") &
    client_pid=$!
    wait "$client_pid" || status=$?
    client_pid=""
    return "$status"
}

cleanup() {
    local status=$?
    if [ -n "$client_pid" ]; then
        kill -INT "$client_pid" 2>/dev/null || true
        wait "$client_pid" 2>/dev/null || true
        client_pid=""
    fi
    for machine in a b; do
        local workspace=$machine_a root=$work/root-a
        [ "$machine" = b ] && workspace=$machine_b root=$work/root-b
        if [ -d "$root" ]; then
            bazel_in "$workspace" "$root" shutdown >/dev/null 2>&1 || true
        fi
    done
    if [ -n "$nginx_pid" ]; then
        kill -TERM "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The two copies of the tree: the sources, without build folders or Bazel's output links.
copy_tree() { # <destination>
    mkdir -p "$1"
    tar -C "$source_dir" -cf - --exclude='./build*' --exclude='./fuzz-build*' \
        --exclude='./bazel-*' --exclude='./.git' . | tar -C "$1" -xf -
}
copy_tree "$machine_a"
copy_tree "$machine_b"

# The cache server: its own configuration, folders, logs and process id, on a free port
# of 127.0.0.1. Bazel's HTTP cache protocol is GET and PUT of /ac/<digest> and
# /cas/<digest>; a missing entry is a 404, which Bazel reads as a miss.
server=$work/nginx
mkdir -p "$server/cache" "$server/temp"
start_nginx() { # <port>
    {
        echo "daemon off;"
        # As root the workers would run as nobody, who cannot write the private folder.
        [ "$(id -u)" -ne 0 ] || echo "user root;"
        cat <<EOF
worker_processes 2;
pid $server/nginx.pid;
error_log $server/error.log warn;
events { worker_connections 256; }
http {
    access_log $server/access.log;
    client_body_temp_path $server/temp/body;
    proxy_temp_path $server/temp/proxy;
    fastcgi_temp_path $server/temp/fastcgi;
    uwsgi_temp_path $server/temp/uwsgi;
    scgi_temp_path $server/temp/scgi;
    server {
        listen 127.0.0.1:$1;
        root $server/cache;
        client_max_body_size 1g;
        log_not_found off;
        location / {
            dav_methods PUT;
            create_full_put_path on;
        }
    }
}
EOF
    } >"$server/nginx.conf"
    "$nginx" -p "$server" -c "$server/nginx.conf" -e "$server/error.log" >>"$server/stderr.log" 2>&1 &
    nginx_pid=$!
    # Listening once a connection is accepted; gone if the port was taken.
    local tries
    for tries in $(seq 50); do
        kill -0 "$nginx_pid" 2>/dev/null || break
        if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
    return 1
}
port=""
for attempt in 1 2 3 4 5 6 7 8; do
    candidate=$((20000 + RANDOM % 40000))
    if start_nginx "$candidate"; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || { cat "$server/stderr.log" "$server/error.log" >&2 2>/dev/null; fail "nginx did not start"; }
cache=http://127.0.0.1:$port

# `bazel build //...` on one machine, with the shared cache and an execution log.
build_on() { # <workspace> <output root> <name> [extra PATH entry]
    local workspace=$1 root=$2 name=$3 path=$PATH
    [ -z "${4:-}" ] || path=$4:$PATH
    PATH=$path bazel_in "$workspace" "$root" build --jobs="$jobs" --remote_cache="$cache" \
        --noshow_progress --execution_log_json_file="$work/$name.exec.json" //... \
        >"$work/$name.log" 2>&1 || { cat "$work/$name.log" >&2; fail "bazel build //... on machine $name"; }
}
# Bazel's summary line, e.g. "INFO: 40 processes: 12 internal, 28 remote cache hit."
processes() { # <log>
    grep 'INFO: [0-9]* processes:' "$1" | tail -1
}
# The process kinds of the summary other than internal and remote cache hits, e.g.
# "28 linux-sandbox" for processes that ran on this machine.
executed() { # <log>
    processes "$1" | sed 's/^.*processes: //; s/\.$//' | tr ',' '\n' | sed 's/^ *//' |
        grep -v -E '^[0-9]+ (internal|remote cache hit)$' || true
}
# One line per conversion of the execution log (JSON objects one after the other, "}{"
# between two): "<output> <remote cache hit: true|false>".
conversions() { # <execution log>
    awk '
        BEGIN { hit = "false" }
        /^  "listedOutputs": / { output = $0; sub(/^[^"]*"listedOutputs": \["/, "", output); sub(/".*$/, "", output) }
        /^  "mnemonic": "VeltraskConvert",?$/ { convert = 1 }
        /^  "remoteCacheHit": true,?$/ { hit = "true" }
        /^\}/ { if (convert) print output, hit; convert = 0; hit = "false"; output = "" }
    ' "$1" | sort
}

# What the CMake-built converter writes for each example.
mkdir "$work/direct"
cp "$source_dir"/examples/*.xml "$work/direct/"
for document in "$work"/direct/*.xml; do
    "$build_dir/veltrask" "$document" >/dev/null
done
# Every example is converted by //examples:all to the same bytes.
check_examples() { # <workspace> <machine>
    local document output found
    for document in "$work"/direct/*.xml; do
        found=""
        for output in "${document%.xml}".scene "${document%.xml}".object; do
            [ -e "$output" ] || continue
            found=$1/bazel-bin/examples/$(basename "$output")
            [ -e "$found" ] || fail "machine $2: $(basename "$document") is not converted by //examples:all"
            cmp "$found" "$output" ||
                fail "machine $2: $(basename "$output") from Bazel differs from what the CMake-built veltrask writes"
        done
        [ -n "$found" ] || fail "the CMake-built veltrask wrote nothing for $(basename "$document")"
    done
}

# Machine A: a fresh output root, an empty cache.
build_on "$machine_a" "$work/root-a" a
check_examples "$machine_a" A
processes "$work/a.log" | grep -q 'cache hit' && fail "machine A hit a cache: $(processes "$work/a.log")"
[ -n "$(executed "$work/a.log")" ] || fail "machine A executed nothing: $(processes "$work/a.log")"
uploads=$(grep -c '"PUT /ac/' "$server/access.log" || true)
[ "$uploads" -gt 0 ] || fail "machine A uploaded no action result to the cache"

# The Bazel-built tools against the CMake-built ones on every document of the tree: the
# converter's outputs, standard output, standard error and status, and chunkdump's on each
# output.
corpus=()
while IFS= read -r document; do corpus+=("$document"); done < <(
    cd "$source_dir" && find examples tests/fixtures fuzz/seeds-veltrask fuzz/xmlseeds -type f -name '*.xml' 2>/dev/null | sort)
[ ${#corpus[@]} -gt 0 ] || fail "no documents found"
# run_tool <dir> <record> <tool> <arguments...>: runs in <dir>, keeping standard output,
# standard error (a failed requirement check's source position masked: it names the
# compiler's path of the source file) and the status beside it, in <dir>.<record>.*.
run_tool() {
    local dir=$1 record=$2
    shift 2
    local status=0
    (cd "$dir" && exec "$@" >"$dir.$record.out" 2>"$dir.$record.err") || status=$?
    echo "$status" >"$dir.$record.status"
    sed -E -i 's/file [^,]*, line [0-9]+/file <f>, line <n>/' "$dir.$record.err"
}
for document in "${corpus[@]}"; do
    key=$(printf '%s' "$document" | tr '/' '_')
    for side in cmake bazel; do
        tools=$build_dir
        [ "$side" = bazel ] && tools=$machine_a/bazel-bin
        dir=$work/corpus/$side/$key
        mkdir -p "$dir"
        cp "$source_dir/$document" "$dir/"
        run_tool "$dir" veltrask "$tools/veltrask" "$(basename "$document")"
        for output in "$dir"/*.scene "$dir"/*.object; do
            [ -e "$output" ] || continue
            run_tool "$dir" "chunkdump.$(basename "$output")" "$tools/chunkdump" "$(basename "$output")"
        done
    done
done
diff -r "$work/corpus/cmake" "$work/corpus/bazel" >"$work/corpus.diff" ||
    { head -n 20 "$work/corpus.diff" >&2; fail "the Bazel-built veltrask or chunkdump differs from the CMake-built one"; }

# Machine B: another path, another output root, another PATH; the same cache.
mkdir -p "$work/b/bin"
gets_before=$(grep -c '"GET /' "$server/access.log" || true)
build_on "$machine_b" "$work/root-b" b "$work/b/bin"
check_examples "$machine_b" B
for output in "$machine_a"/bazel-bin/examples/*.scene "$machine_a"/bazel-bin/examples/*.object; do
    cmp "$output" "$machine_b/bazel-bin/examples/$(basename "$output")" ||
        fail "machine B's $(basename "$output") differs from machine A's"
done
cmp "$machine_a/bazel-bin/veltrask" "$machine_b/bazel-bin/veltrask" || fail "machine B's veltrask differs from machine A's"
[ -z "$(executed "$work/b.log")" ] ||
    fail "machine B executed processes itself instead of taking them from the cache: $(processes "$work/b.log")"
processes "$work/b.log" | grep -q 'remote cache hit' || fail "machine B had no remote cache hit: $(processes "$work/b.log")"
expected=$(for output in "$work"/direct/*.scene "$work"/direct/*.object; do
    [ -e "$output" ] && echo "$(basename "$output") true"
done | sort)
[ -n "$expected" ] || fail "no conversions expected"
hits=$(conversions "$work/b.exec.json" | sed 's|^bazel-out/[^ ]*/examples/||')
[ "$hits" = "$expected" ] ||
    fail "machine B's conversions were not all remote cache hits (<output> <hit>):"$'\n'"$hits"
gets=$(($(grep -c '"GET /' "$server/access.log" || true) - gets_before))
# Nothing but this test's own traffic reached the server.
if grep -v '^127\.0\.0\.1 ' "$server/access.log" | grep -q .; then fail "the cache was reached from elsewhere than 127.0.0.1"; fi

echo "bazel remote cache: machine A: $(processes "$work/a.log")"
echo "bazel remote cache: machine B: $(processes "$work/b.log") ($gets downloads)"
echo "bazel remote cache: ${#corpus[@]} documents converted and dumped alike by the CMake and Bazel builds"
echo "bazel remote cache: $((SECONDS - started)) s"
