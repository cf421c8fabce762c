// Boost.URL is installed as headers only: its compiled part is built here, once.
#include <boost/url/src.hpp>
