"""The package's link to the application that embeds it: the API version the
application checks at start-up and the logger object it hands over.

The logger reports progress (a fraction of the work done), passes log lines to the
application and tells whether the user asked the running job to stop. Without a
logger (the package used outside the application) every report goes nowhere and no
abort is ever requested.
"""

API_VERSION = "6.5"

_zv_logger = None


def get_api_version():
    """The version of the calls this package offers the application."""
    return API_VERSION


def set_zv_logger(logger):
    """Keep the application's logger (or None to drop it)."""
    global _zv_logger
    _zv_logger = logger


def get_zv_logger():
    """The logger given to set_zv_logger, or None."""
    return _zv_logger


def log(text):
    """Pass one line of text to the application's log."""
    if _zv_logger is not None:
        _zv_logger.log(str(text))


def progress(fraction):
    """Report the fraction (0 to 1) of the running work that is done."""
    if _zv_logger is not None:
        _zv_logger.progress(float(fraction))


def check_abort():
    """Raise RuntimeError("aborted") when the application asked the running job to stop."""
    if _zv_logger is not None and _zv_logger.check_abort():
        raise RuntimeError("aborted")
