# SPDX-License-Identifier: BSD-3-Clause
"""The errors and warnings of the package, and the logger of its console lines."""

import logging
import warnings

#: The logger that receives the console lines the modules print
#: (splinebend's size report and function lines, volwinnow32's set-up lines).
logger = logging.getLogger("winnow")


class WinnowError(ValueError):
    """A module refused its arguments or could not finish.

    Attributes
    ----------
    identifier : str
        ``winnow:MODULE:name``, the identifier the Octave module gives the
        same failure.
    """

    def __init__(self, identifier, message):
        super().__init__(message)
        self.identifier = identifier


class WinnowMemoryError(WinnowError, MemoryError):
    """A module ran out of memory (also a :class:`MemoryError`)."""


class WinnowWarning(UserWarning):
    """A surprising but accepted input; ``.identifier`` as for errors."""

    def __init__(self, message, identifier=""):
        super().__init__(message)
        self.identifier = identifier


def error(module, name, message, memory=False):
    """The exception of failure ``name`` of ``module`` with its message."""
    identifier = f"winnow:{module}:{name}"
    text = message.strip()
    if memory or name == "outOfMemory":
        return WinnowMemoryError(identifier, text)
    return WinnowError(identifier, text)


def fail(module, name, message):
    raise error(module, name, message)


def warn(module, name, message, stacklevel=3):
    warnings.warn(WinnowWarning(message.strip(), f"winnow:{module}:{name}"), stacklevel=stacklevel)


def log_console(text):
    """Logs console text line by line (blank lines left out)."""
    for line in text.splitlines():
        if line.strip():
            logger.info("%s", line)
