"""Builds the wheel of the tarnwick module with nothing but the standard library, so that
`pip install ./python` works offline: the package is pure Python and needs no build tool.

The wheel holds the package's files and a generated tarnwick/_build.py with the version (from
the copy a CMake build staged, else from the project's CMakeLists.txt) and libtarnwick's file
name; an installed wheel finds the library beside the package or through the system's
loader."""
import base64
import hashlib
import runpy
import os
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = os.path.join(HERE, "tarnwick")
SUMMARY = "dBASE III tables, memo files and indexes through the Tarnwick engine"


def _about():
    """(version, library file name) of this copy."""
    staged = os.path.join(PACKAGE, "_build.py")
    if os.path.isfile(staged):
        values = {}
        with open(staged, encoding="utf-8") as build:
            exec(build.read(), values)
        return values["__version__"], values["LIBRARY_FILE"]
    about = runpy.run_path(os.path.join(PACKAGE, "_about.py"))
    return about["__version__"], about["LIBRARY_FILE"]


def _build_module(version, library_file):
    return ('"""What the build knows about this copy of the package. Generated when the wheel '
            'was built."""\n\n__version__ = %r\nLIBRARY_FILE = %r\n'
            '# Installed by pip: the library lies beside the package or where the loader '
            'looks.\nLIBRARY_FROM_PACKAGE = None\n' % (version, library_file))


def _files(version, library_file):
    names = sorted(name for name in os.listdir(PACKAGE)
                   if name.endswith(".py") or name == "py.typed")
    for name in names:
        if name == "_build.py":
            continue
        with open(os.path.join(PACKAGE, name), "rb") as source:
            yield "tarnwick/" + name, source.read()
    yield "tarnwick/_build.py", _build_module(version, library_file).encode("utf-8")


def _metadata(version):
    return ("Metadata-Version: 2.1\nName: tarnwick\nVersion: %s\nSummary: %s\n"
            "Requires-Python: >=3.9\nLicense: Proprietary\n"
            "Classifier: Programming Language :: Python :: 3\n"
            "Classifier: Operating System :: POSIX :: Linux\n" % (version, SUMMARY))


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    version, _ = _about()
    info = "tarnwick-%s.dist-info" % version
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    with open(os.path.join(metadata_directory, info, "METADATA"), "w", encoding="utf-8") as out:
        out.write(_metadata(version))
    return info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version, library_file = _about()
    name = "tarnwick-%s-py3-none-any.whl" % version
    info = "tarnwick-%s.dist-info/" % version
    entries = list(_files(version, library_file))
    entries.append((info + "METADATA", _metadata(version).encode("utf-8")))
    entries.append((info + "WHEEL", b"Wheel-Version: 1.0\nGenerator: tarnwick_backend\n"
                                    b"Root-Is-Purelib: true\nTag: py3-none-any\n"))
    record = "".join(_record_line(path, data) for path, data in entries)
    record += info + "RECORD,,\n"
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        for path, data in entries:
            wheel.writestr(path, data)
        wheel.writestr(info + "RECORD", record)
    return name
