_logger = None


def get_api_version():
    return "6.5"


def set_zv_logger(logger):
    global _logger
    _logger = logger


def get_zv_logger():
    return _logger
