"""Toy studies and multi-start fits of the Dalitz amplitude model, one Dask task per fit.

    lorm-study toys CONFIG       pull study: one toy data set and fit per task
    lorm-study starts CONFIG     random starting values on one data set: distinct minima
    lorm-study significance CONFIG   toys without one component: p-value and Z of it
    lorm-study scan CONFIG       profile likelihood of one or two parameters on a grid

See docs/studies.md for the config file and the cluster set-up.
"""
