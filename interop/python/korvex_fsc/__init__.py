"""Coefficient files for korvex.

write_fsc(path, std, mean, weights, comment=None)  writes a coefficient file
read_fsc(path)                                      reads one back
from_sklearn(model)                                 (std, mean, weights) of a fitted model
write_sklearn(path, model)                          both, with a comment naming the model
from_statsmodels(results, method), write_statsmodels(path, results, method)
                                                    the same for a statsmodels Factor fit
python3 -m korvex_fsc.convert                       SAS/SPSS score coefficients -> file
"""

__version__ = "0.4.0"

from .fscfile import Coefficients, read_fsc, write_fsc  # noqa: E402
from .fromsklearn import (describe_sklearn, from_sklearn, from_statsmodels,  # noqa: E402
                          write_sklearn, write_statsmodels)

__all__ = ["Coefficients", "read_fsc", "write_fsc", "from_sklearn", "describe_sklearn",
           "write_sklearn", "from_statsmodels", "write_statsmodels", "__version__"]
