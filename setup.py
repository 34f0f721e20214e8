"""The extension qarlent._core, built by CMake (python/CMakeLists.txt) from
this source tree: the version is the project's (CMakeLists.txt), and the
build tree lies under build-pip/, apart from a developer's build/."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        tree = os.path.join(ROOT, "build-pip", "cmake")
        configure = ["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release", "-DQARLENT_PYTHON=ON",
                     "-DQARLENT_TESTS=OFF", "-DQARLENT_BENCHMARKS=OFF", f"-DPYTHON_EXECUTABLE={sys.executable}"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(6, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", tree, "--target", "_core", "-j", jobs], check=True)
        built = [name for name in os.listdir(os.path.join(tree, "python", "qarlent")) if name.startswith("_core.")]
        if len(built) != 1:
            raise RuntimeError(f"CMake built no single qarlent._core: {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(tree, "python", "qarlent", built[0]), target)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(qarlent VERSION ([0-9.]+)", f.read()).group(1)


os.makedirs(os.path.join(ROOT, "build-pip"), exist_ok=True)  # egg_info's folder must be there
setup(
    version=project_version(),
    ext_modules=[Extension("qarlent._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": os.path.join("build-pip", "setuptools")}, "egg_info": {"egg_base": "build-pip"}},
)
