"""The wheel's tag and layout. Its Python code loads its libraries through
ctypes, so it runs on any Python 3 (py3-none), but the libraries are built
for one platform, which the wheel must name: setuptools alone would call a
package without extension modules pure, tag it for every platform ("any")
and install it as pure Python.

The platform comes from the build (KAVRO_WHEEL_PLATFORM, as CMake names the
processor), else from this interpreter. The plain linux tag is the honest
one: the libraries need the glibc and libstdc++ of the machine that built
them, which is no manylinux promise.
"""

import os
import sysconfig

from setuptools import Distribution, setup
from wheel.bdist_wheel import bdist_wheel


class PlatformDistribution(Distribution):
    def has_ext_modules(self) -> bool:
        # The libraries in kavro/_native make it a platform package: built
        # into, and installed in, platlib.
        return True


class platform_wheel(bdist_wheel):  # type: ignore[misc]
    def get_tag(self) -> "tuple[str, str, str]":
        platform = os.environ.get("KAVRO_WHEEL_PLATFORM") or sysconfig.get_platform()
        return "py3", "none", platform.replace("-", "_").replace(".", "_")


setup(distclass=PlatformDistribution, cmdclass={"bdist_wheel": platform_wheel})
