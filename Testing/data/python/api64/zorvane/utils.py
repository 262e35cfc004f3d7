"""The product package as the application's embedded interpreter sees it (test stand-in)."""

_logger = None


def get_api_version():
    return "6.4"


def set_zv_logger(logger):
    global _logger
    _logger = logger


def get_zv_logger():
    return _logger
