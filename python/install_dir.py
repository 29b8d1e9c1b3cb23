"""Prints the package folder that this interpreter reads under a prefix."""
import sys
import sysconfig

prefix = sys.argv[1].rstrip("/") or "/"
if prefix == sys.base_prefix and "deb_system" in sysconfig.get_scheme_names():
    scheme = "deb_system"
elif prefix == "/usr/local" and "posix_local" in sysconfig.get_scheme_names():
    # Debian's posix_local adds the "local" itself.
    scheme, prefix = "posix_local", sys.base_prefix
else:
    scheme = "posix_prefix"
print(sysconfig.get_path("platlib", scheme, vars={"base": prefix, "platbase": prefix}))
