// Resource ids of kelvrs shared by its script and the code that reads it.
#ifndef KELVRS_H
#define KELVRS_H

#define IDS_PRODUCT_NAME 1
#define IDS_PRODUCT_VERSION 2
#define IDS_COPYRIGHT 3

#endif
