# The differential corpus: each line one query over the sample shop schema
# (examples/shop.sorbel), run through dravosqld (pushdown on and off) and MariaDB.
# Marks (differential.py says what each does):
#   ordered: <query>              compare the rows in order (the query orders totally)
#   error: <query>                both refuse it with the same error code
#   pending: <reason> :: <query>  a known wrong answer being mended; not failed
#   differs: <reason> :: <query>  this server's answer differs from MySQL's by design
#                                 (also one MySQL refuses with an error)
#   mysql: <query>                run here in the mysql conversion mode

# ---- filters ----
SELECT name FROM customers WHERE vip = true
SELECT name FROM customers WHERE vip = false
SELECT name FROM customers WHERE vip IS NULL
SELECT name FROM customers WHERE vip IS NOT NULL AND NOT vip
SELECT name FROM customers WHERE vip
SELECT name FROM customers WHERE NOT vip
SELECT _id, !vip AS nv, TRUE <> !(vip) AS t, !(_id > 3) = 1 AS g FROM customers WHERE !(_id >= 6) && (vip || _id < 4)
SELECT name FROM customers WHERE loyalty_points BETWEEN 1000 AND 2000
SELECT name FROM customers WHERE loyalty_points NOT BETWEEN 1000 AND 4000
SELECT name FROM customers WHERE loyalty_points IS NULL
SELECT name FROM customers WHERE loyalty_points > 4500 OR loyalty_points < 200
SELECT name FROM customers WHERE `address.country` IN ('PE', 'JP', 'DE')
SELECT name FROM customers WHERE `address.country` NOT IN ('PE', 'JP')
SELECT name FROM customers WHERE `address.city` IS NULL
SELECT name FROM customers WHERE `address.city` IS NOT NULL AND `address.country` <> 'PE'
SELECT name FROM customers WHERE name LIKE 'H%'
SELECT name FROM customers WHERE name LIKE '%a%o%'
SELECT name FROM customers WHERE name NOT LIKE '%a%'
SELECT name FROM customers WHERE email LIKE '%1_@example.test'
SELECT name FROM customers WHERE name = 'hana garcia'
SELECT name FROM customers WHERE name = 'Hana Garcia'
SELECT name FROM customers WHERE name < 'C'
SELECT name FROM customers WHERE name >= 'S' AND name < 'T'
SELECT _id FROM customers WHERE _id IN (1, 3, 5, 7, 99)
SELECT _id FROM customers WHERE _id = 10 OR _id = 20 OR (_id > 50 AND vip)
SELECT _id FROM customers WHERE signup >= '2022-01-01' AND signup < '2023-01-01'
SELECT _id FROM customers WHERE signup < '2020-06-01 00:00:00'
SELECT order_no FROM orders WHERE status IN ('new', 'cancelled') AND total > 500
SELECT order_no FROM orders WHERE status <> 'delivered' AND total <= 100
SELECT order_no FROM orders WHERE `shipping.method` IS NULL
SELECT order_no FROM orders WHERE `shipping.method` = 'courier' AND `shipping.cost` > 5
SELECT order_no FROM orders WHERE `shipping.cost` IS NULL AND status = 'new'
SELECT order_no FROM orders WHERE date >= '2024-06-01' AND date < '2024-07-01'
SELECT order_no FROM orders WHERE date BETWEEN '2023-01-01' AND '2023-03-31 23:59:59'
SELECT COUNT(*) AS n FROM orders WHERE DATE(date) < '2024-06-01 12:00:00'
SELECT order_no FROM orders WHERE DATE(date) BETWEEN '2024-06-01 12:00:00' AND '2024-07-01'
SELECT order_no, DATE(date) = CONCAT(DATE(date), ' 10:00:00') AS a, DATE(date) <= CONCAT(DATE(date), ' 00:00:00') AS b, CONCAT(DATE(date), ' 00:00:01') > DATE(date) AS c FROM orders WHERE order_no < 20240000006
SELECT DATE '2024-06-01' = '2024-06-01 00:00:01' AS a, CAST('2024-06-01' AS DATE) < '2024-06-01 12:00:00' AS b, '2024-06-01 00:00:00' = DATE '2024-06-01' AS c, DATE '2024-06-01' IN ('2024-06-01 08:00:00', '2024-06-02') AS d
SELECT order_no FROM orders WHERE total = 0
SELECT order_no FROM orders WHERE total > 1000.5 AND total < 1500
SELECT order_no FROM orders WHERE order_no % 10 = 3
SELECT order_no FROM orders WHERE customer_id * 2 = 26
SELECT order_no FROM orders WHERE -total < -2000
SELECT _id FROM orders WHERE order_no = 20240000042
SELECT name FROM products WHERE category <> 'toys' AND price < 20
SELECT name FROM products WHERE stock IS NOT NULL AND stock < 100
SELECT name FROM products WHERE price BETWEEN 50 AND 60 OR stock BETWEEN 1 AND 20
SELECT name FROM products WHERE NOT (category = 'garden' OR category = 'books')
SELECT name FROM products WHERE category = 'toys' XOR price > 100
SELECT name FROM products WHERE _id LIKE 'P-001%'
SELECT name FROM products WHERE FALSE
SELECT name FROM products WHERE 1 = 1 AND stock > 390
SELECT name FROM products WHERE price * stock > 60000
SELECT name FROM products WHERE (price, stock) = (95.2, 286)
SELECT name FROM products WHERE price IN (95.2, 84.0, 4.28)
SELECT name FROM products WHERE stock IN (SELECT stock FROM products WHERE stock > 390)
SELECT name FROM products WHERE price > 100 AND price > 150 AND price > 180
SELECT name FROM products WHERE name REGEXP '^(Mini|Smart) '
SELECT name FROM products WHERE stock = 1 IS TRUE
SELECT name FROM customers WHERE (vip AND loyalty_points > 3000) IS NOT TRUE
SELECT name FROM customers WHERE vip <=> NULL
SELECT name FROM customers WHERE loyalty_points <=> 761
SELECT name FROM products WHERE name
SELECT name FROM products WHERE price - 95.2
SELECT name FROM products WHERE price - 95.2 AND stock

# ---- projections and expressions ----
SELECT name AS n, price * 2 AS double_price, stock - 1 AS s FROM products
SELECT name, price + stock AS a, price - stock AS b, price * stock AS c FROM products
SELECT _id, loyalty_points DIV 7 AS d, loyalty_points MOD 7 AS m FROM customers
SELECT _id, loyalty_points DIV 7 AS d, loyalty_points MOD 7 AS m FROM customers WHERE loyalty_points IS NOT NULL
SELECT _id, -loyalty_points AS neg, loyalty_points + NULL AS n FROM customers
SELECT name, price / 4 AS q FROM products
SELECT name, CASE WHEN price > 150 THEN 'high' WHEN price > 50 THEN 'mid' ELSE 'low' END AS band FROM products
SELECT name, CASE category WHEN 'toys' THEN 1 WHEN 'books' THEN 2 END AS c FROM products
SELECT _id, IF(vip, 'yes', 'no') AS v FROM customers
SELECT _id, IFNULL(loyalty_points, -1) AS p, COALESCE(`address.city`, `address.country`, 'none') AS place FROM customers
SELECT _id, NULLIF(status, 'new') AS s FROM orders
SELECT _id, vip IS NULL AS missing, vip IS TRUE AS t, vip IS FALSE AS f FROM customers
SELECT _id, loyalty_points > 2000 AS big, loyalty_points = 761 AS exact FROM customers
SELECT order_no, total > 1000 AND status = 'new' AS flag FROM orders
SELECT order_no, `shipping.cost` * 2 AS c2, `shipping.method` AS m FROM orders
SELECT 1 + 2 AS a, 'x' AS b, NULL AS c, 2.5 * 4 AS d
SELECT 7 DIV 2 AS a, 7 MOD 2 AS b, -7 DIV 2 AS c, 7.5 MOD 2 AS d
SELECT CONCAT('a', NULL) AS a, CONCAT_WS('-', 'a', NULL, 'b') AS b
SELECT 1 < 2 AS a, 'a' = 'A' AS b, NULL = NULL AS c, NULL <=> NULL AS d
SELECT name, GREATEST(price, 100) AS g, LEAST(stock, 100) AS l FROM products
SELECT _id, loyalty_points IN (761, 1841, 4219) AS i FROM customers
SELECT _id, `address.country` IN ('PE', NULL) AS i FROM customers
SELECT order_no, status LIKE '%e%' AS l FROM orders
SELECT COUNT(*) AS n FROM products_tags t WHERE (t._id LIKE 'P-00_1') IS FALSE
SELECT COUNT(*) AS n FROM products_tags t WHERE (t._id LIKE 'P-00_1') IS TRUE
SELECT COUNT(*) AS n FROM products_tags t WHERE (t._id LIKE 'P-00_1') IS NOT TRUE
SELECT COUNT(*) AS n FROM products WHERE (_id LIKE 'P-00_1') = TRUE OR (name LIKE '%a%') = FALSE
SELECT (_id LIKE 'P-00_1') IS TRUE AS a, COUNT(*) AS n FROM products GROUP BY a
SELECT SUM(_id LIKE 'P-00_1') AS s, SUM((_id LIKE 'P-00%') + 1) AS t, MAX((name LIKE '%a%') * 2) AS m FROM products
SELECT order_no, total BETWEEN 100 AND 200 AS b FROM orders
differs: design: the conversions round halves away from zero; a double converts to an integer rounding halves away from zero (MariaDB rounds them to even) :: SELECT order_no, CAST(total AS SIGNED) AS t FROM orders WHERE total IN (1392.5, 754.5)
SELECT CAST(total AS SIGNED) AS t, CAST(customer_id AS CHAR) AS c FROM orders WHERE total - FLOOR(total) <> 0.5
SELECT CAST(price AS DECIMAL(10, 1)) AS p FROM products
SELECT name, CAST(price AS DECIMAL(3, 0)) AS a, CAST(-price AS DECIMAL(4, 2)) AS b, CONVERT(stock / 7, DECIMAL(6, 3)) AS c, CAST(stock AS DECIMAL(2)) AS d, CAST(price * 1000 AS DECIMAL) AS e FROM products
SELECT CAST(172799.49 AS DECIMAL(10,1)) AS a, CAST(12345 AS DECIMAL(3,1)) AS b, CAST(-12345 AS DECIMAL(3,1)) AS c, CAST(1.5 AS DECIMAL) AS d, CAST(-2.45 AS DECIMAL(4,1)) AS e, CAST(9.96 AS DECIMAL(2,1)) AS f, CAST('12.345' AS DECIMAL(6,2)) AS g, CAST(NULL AS DECIMAL(4,2)) AS h
error: SELECT CAST(1 AS DECIMAL(66, 2)) AS a
error: SELECT CAST(1 AS DECIMAL(2, 3)) AS a
SELECT CAST(stock AS DECIMAL) AS p FROM products
SELECT CONVERT(stock, CHAR) AS s, CONVERT('42', SIGNED) AS n FROM products
SELECT name AS s, 42 + 0 AS n FROM products
SELECT CONVERT('42', SIGNED) AS n, CONVERT(stock, CHAR) AS s FROM products
SELECT CAST(signup AS DATE) AS d FROM customers
SELECT _id, CAST(loyalty_points AS UNSIGNED) AS u FROM customers WHERE loyalty_points IS NOT NULL
SELECT TRUE AS t, FALSE AS f, TRUE + 1 AS n

# ---- string functions ----
SELECT name, UPPER(name) AS u, LOWER(name) AS l, LENGTH(name) AS n FROM products
SELECT name, SUBSTRING(name, 2, 3) AS s, SUBSTRING(name, -3) AS t, SUBSTR(name, 4) AS v FROM products
SELECT name, LEFT(name, 2) AS l, RIGHT(name, 2) AS r FROM products
SELECT name, LOCATE('a', name) AS l, INSTR(name, 'e') AS i, LOCATE('e', name, 5) AS k FROM products
SELECT name, REPLACE(name, 'a', 'b') AS r, REVERSE(name) AS v FROM products
SELECT TRIM('  x  ') AS t, LTRIM('  x  ') AS l, RTRIM('  x  ') AS r, TRIM(BOTH 'x' FROM 'xxaxx') AS b
SELECT name, CONCAT(name, ' (', category, ')') AS label FROM products
SELECT email, CONCAT_WS(', ', name, email) AS c, CHAR_LENGTH(email) AS n FROM customers
SELECT category, LPAD(category, 10, '*') AS l, RPAD(category, 10, '.') AS r, REPEAT('x', 3) AS x FROM products
SELECT name, ASCII(name) AS a FROM products
SELECT email, SUBSTRING_INDEX(email, '@', 1) AS u, SUBSTRING_INDEX(email, '.', -2) AS d FROM customers
SELECT name, INSERT(name, 1, 3, 'XY') AS i, SPACE(2) AS s FROM products
SELECT INSERT(name, 3, -1, 'X') AS a, INSERT(name, 2, -5, category) AS b, INSERT('Quadratic', 3, -2, 'What') AS c FROM products WHERE _id IN ('P-0001', 'P-0002')
SELECT name, LCASE(name) AS l, UCASE(name) AS u, MID(name, 3, 2) AS m FROM products
SELECT name, LENGTH(REPLACE(name, ' ', '')) AS n FROM customers
SELECT status, CHAR_LENGTH(status) AS n, UPPER(LEFT(status, 1)) AS i FROM orders
SELECT CONCAT(name, loyalty_points) AS c FROM customers
SELECT ELT(2, 'a', 'b', 'c') AS e, FIELD('b', 'a', 'b') AS f
SELECT `address.city`, UPPER(`address.city`) AS u FROM customers
SELECT name, LEFT(name, LOCATE(' ', name) - 1) AS first_word FROM customers

# ---- number functions ----
SELECT name, ABS(price - 100) AS a, ROUND(price, 1) AS r, FLOOR(price) AS f, CEIL(price) AS c FROM products WHERE price NOT IN (218.65, 223.25)
differs: design: a double rounds half away from zero; MySQL leaves the tie of an approximate value to the C library; ROUND rounds halves away from zero on the double of x times ten to the places (MariaDB rounds the double itself, halves to even) :: SELECT name, ROUND(price, 1) AS r FROM products WHERE price IN (218.65, 223.25)
SELECT name, MOD(stock, 7) AS m, POWER(stock, 2) AS p, SQRT(stock) AS s FROM products
SELECT name, ROUND(price) AS r, TRUNCATE(price, 1) AS t FROM products WHERE price <> 242.5
differs: design: a double rounds half away from zero; MySQL leaves the tie of an approximate value to the C library; ROUND rounds halves away from zero on the double of x times ten to the places (MariaDB rounds the double itself, halves to even) :: SELECT name, ROUND(price) AS r FROM products WHERE price = 242.5
SELECT name, ROUND(price, -1) AS r FROM products
SELECT ROUND(1234.5, -2) AS a, ROUND(-1250, -2) AS b, ROUND(49, -2) AS c, ROUND(NULL, -1) AS d
SELECT name, SIGN(price - 100) AS s, CEILING(price / 3) AS c FROM products
SELECT name, EXP(stock / 100) AS e, LN(stock) AS l, LOG10(stock) AS g, LOG2(stock) AS h FROM products
SELECT name, LOG(2, stock) AS l FROM products
differs: design: the constant-function rewrite writes pi with every digit of its double; PI() is the literal 3.141592653589793, where MySQL shows six decimals :: SELECT PI() AS p
SELECT COS(0) AS c, SIN(0) AS s, TAN(0) AS t, ATAN(1) AS a, DEGREES(PI()) AS d, RADIANS(180) AS r
SELECT order_no, ROUND(total * 1.2, 2) AS gross FROM orders
SELECT order_no, ROUND(`shipping.cost` / total * 100, 3) AS pct FROM orders WHERE total > 0
SELECT ABS(-5) AS a, ROUND(2.5) AS b, ROUND(-2.5) AS c, FLOOR(-1.5) AS e
SELECT ROUND(1.005, 2) AS d, ROUND(-1.005, 2) AS e, ROUND(1.25, 1) AS f, ROUND(1250.0, -2) AS g
SELECT 0.3e0 DIV 0.1e0 AS a, name, (stock + 0.3e0) DIV 0.1e0 AS d, (price - 0.2e0) DIV 0.1e0 AS e, stock DIV 0.7 AS f, -stock DIV 0.3e0 AS g FROM products
SELECT ROUND(TRUE) > 2.25 AS a, ROUND(1 > 0) + 2.25 AS b, ROUND(-15, -1) AS c, TRUNCATE(-15, -1) AS d, ROUND(-15) AS e, ROUND(25, -1) AS f
SELECT _id, ROUND(vip) > 2.25 AS a, ROUND(vip) + 0.5 AS b FROM customers
# A truth value is the integer 1 or 0 where a number goes.
SELECT _id, ROUND(vip) AS r, ABS(vip) AS a, TRUNCATE(vip, 0) AS t, ROUND(TRUE) AS c, SQRT(TRUE) AS q, ROUND(vip) * 1.5 AS m, ROUND(vip) = 1 AS e FROM customers
error: SELECT EXP(1000) AS a
error: SELECT POW(10, 400) AS a
SELECT CONCAT(ABS(-2.50), '') AS a, ABS(-3) AS b, CONCAT(ABS(-7.125), ';', ABS(-0.0)) AS c
SELECT name, CONCAT(ABS(CAST(stock - 300 AS DECIMAL(10,2))), '') AS a, ABS(stock - 300) AS b FROM products
SELECT _id, ROUND(price) + 2.25 AS a, ROUND(stock, -1) AS b, TRUNCATE(stock, -2) AS c, ROUND(stock) * 2 AS d FROM products WHERE price <> 242.5
SELECT _id, ROUND(stock * 1.005, 2) AS r, ROUND(stock * 0.15, 1) AS s FROM products
SELECT DISTINCT 'a' AS c FROM customers HAVING c NOT IN (SELECT status FROM orders)
SELECT -3.75 AS c, COUNT(*) AS n FROM customers HAVING c < (SELECT MIN(total) FROM orders)
SELECT loyalty_points DIV 1000 AS k, COUNT(*) AS n FROM customers GROUP BY k HAVING k IN (SELECT 2 UNION SELECT 4)
SELECT t1._id, -((SELECT MAX(stock) FROM products t14 WHERE t14.stock < t1._id * 3)) AS c FROM customers t1 WHERE t1._id < 12
SELECT c._id, ((SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id)) AS n FROM customers c WHERE c._id < 8
SELECT vip, COUNT(*) + 1 AS c FROM customers GROUP BY vip HAVING c IN (SELECT 13) OR c > (SELECT 40)
SELECT UPPER(status) AS s, COUNT(*) AS n FROM orders GROUP BY s HAVING s NOT IN (SELECT UPPER(status) FROM orders WHERE total > 3000)
SELECT 10 / 4 AS a, 10 / 0 AS b, 10 DIV 0 AS c, 10 % 0 AS d
SELECT name, stock % 3 AS m, -stock % 3 AS n FROM products
SELECT CONV('ff', 16, 10) AS c, CONV(255, 10, 2) AS b
SELECT name, CONV(name, 36, 10) AS a, CONV(stock - 300, 10, 16) AS b, CONV(stock - 300, -10, -16) AS c, CONV(CONCAT(' ', stock, 'x'), 10, 2) AS d, CONV('-ff', -16, 10) AS e, CONV('99999999999999999999', 10, 10) AS f, CONV('', 10, 10) AS g FROM products
SELECT name, FLOOR(stock / 100) * 100 AS bucket FROM products

# ---- date functions ----
SELECT order_no, YEAR(date) AS y, MONTH(date) AS m, DAYOFMONTH(date) AS d FROM orders
SELECT order_no, HOUR(date) AS h, MINUTE(date) AS m, SECOND(date) AS s FROM orders
SELECT name, HOUR('12') AS e, MICROSECOND('10:61:00') AS f, MICROSECOND(DATE '2024-07-04') AS g, MINUTE(DATE '2024-01-01') AS h, HOUR('2024-07-04') AS i FROM products
differs: MariaDB reads a text that begins with no time as no TIME (NULL); MySQL's TIME reader starts from zero, 00:00:00 with a warning :: SELECT name, HOUR(name) AS a, MICROSECOND(name) AS b, SECOND('a') AS c, MINUTE('x') AS d FROM products
SELECT order_no, DAYOFWEEK(date) AS w, DAYOFYEAR(date) AS y, QUARTER(date) AS q FROM orders
SELECT order_no, WEEK(date) AS w, WEEKDAY(date) AS d FROM orders
SELECT order_no, DATE_FORMAT(date, '%Y-%m') AS ym FROM orders
SELECT order_no, DATE_FORMAT(date, '%d/%m/%Y %H:%i') AS f FROM orders
SELECT _id, DATE_FORMAT(signup, '%W %M %e %y') AS f FROM customers
SELECT order_no, DATE(date) AS d FROM orders
# A datetime column's decimals tell the fraction its values are written with; a TIME is a TIME.
SELECT order_no, CAST(date AS TIME) AS c, TIMEDIFF(date, '2024-01-01') AS d, date AS dt, CAST(date AS DATETIME) AS w FROM orders
SELECT order_no, DATE_ADD(date, INTERVAL 1 DAY) AS next_day FROM orders
SELECT order_no, DATE_SUB(date, INTERVAL 2 MONTH) AS earlier FROM orders
SELECT order_no, date + INTERVAL 3 HOUR AS later FROM orders
SELECT _id, DATEDIFF('2025-01-01', signup) AS days FROM customers
SELECT _id, TIMESTAMPDIFF(MONTH, signup, '2025-01-01') AS months FROM customers
SELECT _id, TIMESTAMPDIFF(DAY, signup, '2025-01-01') AS days FROM customers
SELECT _id, MONTHNAME(signup) AS m, DAYNAME(signup) AS d FROM customers
SELECT _id, LAST_DAY(signup) AS l FROM customers
SELECT _id, EXTRACT(YEAR FROM signup) AS y, EXTRACT(MONTH FROM signup) AS m FROM customers
SELECT _id, UNIX_TIMESTAMP(signup) AS u FROM customers
SELECT UNIX_TIMESTAMP(FROM_UNIXTIME(1e3)) AS a, UNIX_TIMESTAMP(FROM_UNIXTIME(1.5)) AS b, UNIX_TIMESTAMP(FROM_UNIXTIME(1000)) AS c, UNIX_TIMESTAMP(FROM_UNIXTIME(2.25 * 2)) AS d, UNIX_TIMESTAMP(COALESCE(FROM_UNIXTIME(1e3), TIMESTAMP '2021-01-01 00:00:00')) AS f
SELECT _id, UNIX_TIMESTAMP(STR_TO_DATE('2024-01-01 00:00:01.5', '%Y-%m-%d %H:%i:%s.%f')) AS a, UNIX_TIMESTAMP(date) AS b FROM orders WHERE order_no < 20240000005
SELECT FROM_UNIXTIME(0) AS a, MAKEDATE(2024, 60) AS b, STR_TO_DATE('01,05,2013', '%d,%m,%Y') AS c
SELECT name, FROM_UNIXTIME(1.5) AS a, FROM_UNIXTIME(1700000000.125) AS b, FROM_UNIXTIME(stock / 8) AS c, FROM_UNIXTIME(stock + 0.25, '%Y %f') AS d, FROM_UNIXTIME('2.5') AS e FROM products
SELECT STR_TO_DATE('01,5,2013', '%d,%m,%Y') AS c
SELECT STR_TO_DATE('1/2/2021', '%d/%m/%Y') AS a, STR_TO_DATE('2021-3-4 5:6:7', '%Y-%m-%d %H:%i:%s') AS b, STR_TO_DATE('4.3.21', '%d.%m.%Y') AS c, STR_TO_DATE('/2/2021', '%d/%m/%Y') AS d
SELECT DATE('2024-02-29 10:00:00') AS a, YEAR('2024-02-29') AS c
SELECT STR_TO_DATE('202408 Sunday', '%X%V %W') AS a, STR_TO_DATE('202401 Monday', '%x%v %W') AS b, STR_TO_DATE('2024 00 Sun', '%Y %U %a') AS c, STR_TO_DATE('2024 00 0', '%Y %u %w') AS d, STR_TO_DATE('2021 01 Fri', '%x %v %a') AS e, STR_TO_DATE('2024 05 3', '%Y %U %w') AS f, STR_TO_DATE('202408 Sunday', '%Y%V %W') AS g, STR_TO_DATE('202408 Sunday', '%X%U %W') AS h, STR_TO_DATE('2024 53 Sat', '%X %V %a') AS j, STR_TO_DATE('2027 52 7', '%x %v %w') AS k
ordered: SELECT STR_TO_DATE(CONCAT(YEARWEEK(date), ' Sunday'), '%X%V %W') AS w, COUNT(*) AS n FROM orders GROUP BY w ORDER BY w
ordered: SELECT STR_TO_DATE(CONCAT(YEARWEEK(date, 3), ' Monday'), '%x%v %W') AS w, COUNT(*) AS n FROM orders GROUP BY w ORDER BY w LIMIT 10
SELECT order_no, WEEK(date, -2) AS a, WEEK(date, 9) AS b, YEARWEEK(date, -1) AS c, WEEK(DATE '2024-01-07', -2) AS d, YEARWEEK(DATE '2024-01-07', 14) AS e FROM orders WHERE order_no < 20240000010
SELECT STR_TO_DATE('2024-061', '%Y-%j') AS a, STR_TO_DATE('2023-366', '%Y-%j') AS b, STR_TO_DATE('5 PM 2024-01-02', '%l %p %Y-%m-%d') AS c, STR_TO_DATE('03:04:05 PM 2024-01-02', '%r %Y-%m-%d') AS d, STR_TO_DATE('1st of March 2024', '%D of %M %Y') AS e, STR_TO_DATE('2024-01-02 10:20:30.125', '%Y-%m-%d %H:%i:%s.%f') AS f, STR_TO_DATE('12 AM 2024-01-02', '%h %p %Y-%m-%d') AS g, STR_TO_DATE('202401 Tues', '%x%v %W') AS h, STR_TO_DATE('Febr 3 2024', '%M %e %Y') AS i
SELECT STR_TO_DATE('2024-07-04', '%Y-%m-%d %H:%i:%s') AS a, STR_TO_DATE('2024-07-04 10', '%Y-%m-%d %H:%i:%s') AS b, STR_TO_DATE('2024-07-04 ', '%Y-%m-%d') AS c, STR_TO_DATE('2024-07-04 10:20', '%Y-%m-%d %T') AS d
SELECT _id, STR_TO_DATE(DATE_FORMAT(signup, '%Y-%m-%d'), '%Y-%m-%d %H:%i:%s') AS a, STR_TO_DATE(DATE_FORMAT(signup, '%Y-%m-%d %H'), '%Y-%m-%d %H:%i:%s') AS b, STR_TO_DATE(DATE_FORMAT(signup, '%Y-%m-%d %H:%i'), '%Y-%m-%d %T') AS c FROM customers WHERE _id < 6
SELECT order_no, STR_TO_DATE(DATE_FORMAT(date, '%Y %j'), '%Y %j') AS a, STR_TO_DATE(DATE_FORMAT(date, '%Y-%m-%d %r'), '%Y-%m-%d %r') AS b, STR_TO_DATE(DATE_FORMAT(date, '%D %M %Y %l %p'), '%D %M %Y %l %p') AS c FROM orders WHERE order_no < 20240000010
SELECT order_no, GREATEST(date, status) AS a, GREATEST(DATE(date), 'abc') AS b, LEAST(DATE(date), '2024-03-01') AS c, GREATEST('x', DATE(date), '2023-06-01') AS d FROM orders WHERE order_no < 20240000010
ordered: SELECT status, MIN(CONVERT(date, DATETIME)) AS a, MAX(CAST(date AS DATETIME)) AS b FROM orders GROUP BY status ORDER BY status
ordered: SELECT order_no, CAST(date AS DATETIME) AS a, CONVERT(date, DATETIME) = date AS b, CAST(CONCAT(date, '') AS DATETIME) AS c FROM orders ORDER BY order_no LIMIT 5
SELECT LENGTH(NOW()) AS a, TIMEDIFF(NOW(), UTC_TIMESTAMP()) AS b, LENGTH(CURRENT_TIMESTAMP) AS c, CONCAT(TIMESTAMP '2024-01-01 10:00:00', '') AS d, LENGTH(NOW(3)) AS e, CAST(NOW() AS CHAR) = DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s') AS f, LENGTH(UTC_TIMESTAMP()) AS g
SELECT LENGTH(CURTIME()) AS a, LENGTH(UTC_TIME()) AS b, LENGTH(CURRENT_TIME) AS c, LENGTH(CURTIME(3)) AS d, HOUR(CURTIME()) = HOUR(NOW()) AS e, MINUTE(UTC_TIME) = MINUTE(UTC_TIMESTAMP) AS f
ordered: SELECT order_no, CONCAT(CONVERT(date, DATETIME), '') AS a, LENGTH(CAST(date AS DATETIME)) AS b, CONCAT(date, '') AS c FROM orders ORDER BY order_no LIMIT 5
SELECT ADDDATE('2024-01-31', INTERVAL 1 MONTH) AS a, SUBDATE('2024-03-31', 31) AS b
SELECT ADDDATE(DATE('2024-01-31'), INTERVAL 1 MONTH) AS a
SELECT TIMESTAMPADD(DAY, 10, '2024-01-01') AS a
SELECT TIMESTAMPADD(DAY, 10, '2024-01-01 00:00:00') AS a
SELECT TIMEDIFF('10:00:00', '12:30:00') AS d
SELECT TIMEDIFF('2024-01-02 10:00:00', '2024-01-01 12:30:00') AS d
SELECT TIMEDIFF('10:00:00.50', '10:00:00') AS a, TIMEDIFF('10:00:00', '10:00:00') AS b, TIMEDIFF('2024-01-01 10:00:00.123456', '2024-01-01 10:00:00') AS c, TIMEDIFF('10:00:00.5', '10:00:00.25') AS e
SELECT order_no, TIMEDIFF(date, date) AS z, TIMEDIFF(date, DATE_SUB(date, INTERVAL 90 MINUTE)) AS h FROM orders WHERE order_no < 20240000006
differs: MariaDB's TIME ends at 838:59:59.999999; MySQL's at 838:59:59.000000, where a span past it is held :: SELECT order_no, TIMEDIFF(date, '2024-01-01 00:00:00') AS d FROM orders WHERE order_no < 20240000006
SELECT TIMEDIFF('2024-03-01 00:00:00', '2024-01-01 00:00:00') AS a, TIMEDIFF('2024-01-01 00:00:00', '2024-03-01 00:00:00') AS b
SELECT DISTINCT TIMEDIFF(DATE '2024-01-01', DATE '2024-01-01') AS a, TIMEDIFF(TIMESTAMP '2024-01-01 00:00:00', TIMESTAMP '2023-06-15 12:30:00') AS b FROM customers_phones
SELECT order_no, TIMEDIFF(DATE '2024-01-02', DATE '2024-01-01') AS a, TIMEDIFF(DATE '2023-01-01', DATE '2021-06-01') AS b, TIMEDIFF(DATE(date), DATE '2024-01-01') AS c, TIMEDIFF(DATE(date), date) IS NULL AS e, TIMEDIFF(DATE '2021-06-01', '20240102') IS NULL AS f FROM orders WHERE order_no < 20240000004
SELECT order_no, TIME_TO_SEC(DATE(date)) AS a, TIME_TO_SEC(DATE '2024-02-29') + 1 AS b FROM orders WHERE order_no < 20240000003
SELECT name, TIME_TO_SEC('') AS c, TIME_TO_SEC('10:00:00') AS d FROM products
differs: MariaDB reads a text that begins with no time as no TIME (NULL); MySQL's TIME reader starts from zero, 00:00:00 with a warning :: SELECT name, TIME_TO_SEC(name) AS a, TIME_TO_SEC('a') AS b FROM products
SELECT order_no, TO_DAYS(date) AS d FROM orders
SELECT _id, YEAR(signup) * 100 + MONTH(signup) AS ym FROM customers
SELECT order_no, date FROM orders WHERE YEAR(date) = 2024 AND MONTH(date) = 3
SELECT _id FROM customers WHERE signup > DATE_SUB('2023-01-01', INTERVAL 1 YEAR)
SELECT order_no FROM orders WHERE DATE(date) = '2024-02-28'
SELECT _id, signup FROM customers

# ---- aggregates and grouping ----
SELECT COUNT(*) AS n FROM customers
SELECT COUNT(*) AS n, COUNT(vip) AS v, COUNT(loyalty_points) AS p, COUNT(`address.city`) AS c FROM customers
SELECT COUNT(DISTINCT customer_id) AS n FROM orders
SELECT COUNT(DISTINCT `shipping.method`) AS n, COUNT(DISTINCT status) AS s FROM orders
SELECT SUM(total) AS s, MIN(total) AS mn, MAX(total) AS mx FROM orders
SELECT SUM(loyalty_points) AS s, MIN(loyalty_points) AS mn, MAX(loyalty_points) AS mx FROM customers
SELECT AVG(total) AS a FROM orders
SELECT AVG(price) AS a, SUM(price) AS s FROM products
SELECT MIN(name) AS a, MAX(name) AS b FROM customers
SELECT MIN(signup) AS a, MAX(signup) AS b FROM customers
SELECT MIN(date) AS a, MAX(date) AS b FROM orders
SELECT status, COUNT(*) AS n FROM orders GROUP BY status
SELECT status, SUM(total) AS s, AVG(total) AS a, MIN(total) AS mn, MAX(total) AS mx FROM orders GROUP BY status
SELECT `shipping.method`, COUNT(*) AS n FROM orders GROUP BY `shipping.method`
SELECT `shipping.method`, SUM(`shipping.cost`) AS c FROM orders GROUP BY `shipping.method`
SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id HAVING COUNT(*) > 4
SELECT customer_id, SUM(total) AS s FROM orders GROUP BY customer_id HAVING SUM(total) > 5000
SELECT customer_id, SUM(total) AS s FROM orders GROUP BY customer_id HAVING s > 5000 AND COUNT(*) < 8
SELECT category, COUNT(*) AS c FROM products GROUP BY category HAVING MAX(price) > 150
SELECT category, MIN(price) AS mn FROM products GROUP BY category HAVING MIN(price) < 30 OR category = 'toys'
ordered: SELECT category, COUNT(*) AS c FROM products GROUP BY category ORDER BY c DESC, category LIMIT 3
ordered: SELECT status, COUNT(*) AS n FROM orders GROUP BY status ORDER BY n DESC, status
ordered: SELECT YEAR(date) AS y, COUNT(*) AS n, SUM(total) AS s FROM orders GROUP BY YEAR(date) ORDER BY y
ordered: SELECT YEAR(date) AS y, MONTH(date) AS m, COUNT(*) AS n FROM orders GROUP BY y, m ORDER BY y, m
SELECT `address.country`, COUNT(*) AS n FROM customers GROUP BY `address.country`
SELECT vip, COUNT(*) AS n, SUM(loyalty_points) AS a FROM customers GROUP BY vip
SELECT status, `shipping.method`, COUNT(*) AS n FROM orders GROUP BY status, `shipping.method`
SELECT category, GROUP_CONCAT(name ORDER BY name SEPARATOR '|') AS names FROM products GROUP BY category
SELECT category, GROUP_CONCAT(name SEPARATOR '|') AS names FROM products WHERE stock < 60 GROUP BY category
SELECT category, LENGTH(GROUP_CONCAT(name SEPARATOR '|')) AS n FROM products GROUP BY category
SELECT category, GROUP_CONCAT(DISTINCT stock % 2 ORDER BY stock % 2) AS parity FROM products GROUP BY category
SELECT category, GROUP_CONCAT(DISTINCT category) AS c FROM products GROUP BY category
SELECT status, GROUP_CONCAT(order_no ORDER BY order_no DESC) AS o FROM orders WHERE total > 2000 GROUP BY status
SELECT category, GROUP_CONCAT(name, stock ORDER BY 2 DESC, 1 SEPARATOR '; ') AS a, GROUP_CONCAT(stock ORDER BY 1) AS b FROM products WHERE _id < 'P-0020' GROUP BY category
SELECT GROUP_CONCAT(loyalty_points ORDER BY loyalty_points DESC) AS a, GROUP_CONCAT(DISTINCT `address.country` ORDER BY `address.country` DESC SEPARATOR '') AS b FROM customers WHERE _id < 30
SELECT GROUP_CONCAT(name ORDER BY loyalty_points IS NULL, loyalty_points, name) AS a FROM customers WHERE _id < 12
SELECT c.vip, GROUP_CONCAT(o.order_no ORDER BY o.total DESC, o.order_no) AS top FROM customers c JOIN orders o ON o.customer_id = c._id WHERE o.total > 1500 GROUP BY c.vip
SELECT tags, GROUP_CONCAT(_id ORDER BY _id DESC) AS ids FROM products_tags GROUP BY tags
SELECT GROUP_CONCAT(name ORDER BY IF(price > 100, 0, 1), name) AS a FROM products WHERE _id < 'P-0012'
SET group_concat_max_len = 20; SELECT GROUP_CONCAT(name ORDER BY name DESC) AS a FROM products; SET group_concat_max_len = 1024
error: SELECT GROUP_CONCAT(name ORDER BY 2) AS a FROM products
SELECT status, GROUP_CONCAT(order_no) AS o FROM orders WHERE total > 3000 GROUP BY status
SELECT COUNT(*) AS n FROM orders WHERE FALSE
SELECT SUM(total) AS s, COUNT(*) AS n, MAX(total) AS m FROM orders WHERE total < 0
SELECT status, COUNT(*) AS n FROM orders WHERE total < 0 GROUP BY status
SELECT customer_id % 5 AS k, COUNT(*) AS n FROM orders GROUP BY customer_id % 5
SELECT CASE WHEN total > 1000 THEN 'big' ELSE 'small' END AS size, COUNT(*) AS n FROM orders GROUP BY size
SELECT category, SUM(price * stock) AS value FROM products GROUP BY category
SELECT category, ROUND(AVG(price), 2) AS a FROM products GROUP BY category
SELECT status, MAX(date) AS last, MIN(date) AS first FROM orders GROUP BY status
SELECT customer_id, COUNT(DISTINCT status) AS s FROM orders GROUP BY customer_id HAVING s >= 4
SELECT status, COUNT(DISTINCT `shipping.method`) AS n FROM orders GROUP BY status
SELECT COUNT(*) - COUNT(`shipping.method`) AS unshipped FROM orders
SELECT status, SUM(CASE WHEN `shipping.method` = 'post' THEN 1 ELSE 0 END) AS post FROM orders GROUP BY status
SELECT status, SUM(total) / COUNT(*) AS mean FROM orders GROUP BY status
SELECT category, STD(price) AS sd, STDDEV(price) AS s2, STDDEV_POP(price) AS s3 FROM products GROUP BY category
SELECT category, STDDEV_SAMP(price) AS sd FROM products GROUP BY category
SELECT STD(loyalty_points + 0e0) AS a, STDDEV_SAMP(loyalty_points + 0e0) AS b, STDDEV_POP(CASE WHEN _id < 0 THEN 1 END) AS c FROM customers WHERE loyalty_points IS NULL
SELECT vip, STD(CASE WHEN _id < 3 THEN loyalty_points + 0e0 END) AS a, STDDEV_SAMP(CASE WHEN _id < 3 THEN loyalty_points + 0e0 END) AS b, STDDEV_SAMP(loyalty_points + 0e0) AS c FROM customers GROUP BY vip
SELECT COUNT(*) AS n FROM products GROUP BY category HAVING n > 6
SELECT MAX(`shipping.cost`) AS m, MIN(`shipping.method`) AS n FROM orders WHERE status = 'new'
SELECT category FROM products GROUP BY category
SELECT status, COUNT(*) AS n FROM orders GROUP BY 1
SELECT AVG(DISTINCT stock % 10) AS a, SUM(DISTINCT stock % 10) AS s FROM products
SELECT status, SUM(`shipping.cost`) AS c, SUM(`shipping.cost` * 2) AS d, COUNT(`shipping.cost`) AS n, SUM(`shipping.cost` + total) AS t, SUM(total - `shipping.cost`) AS u, SUM(1) AS o FROM orders GROUP BY status
SELECT vip, SUM(loyalty_points) AS s, SUM(loyalty_points - 100) AS d, SUM(IFNULL(loyalty_points, 0)) AS z, COUNT(loyalty_points) AS n, SUM(DISTINCT loyalty_points) AS e FROM customers GROUP BY vip
SELECT SUM(`shipping.cost`) AS c, SUM(`shipping.cost` + 1) AS d, SUM(2) AS o, SUM(IFNULL(`shipping.cost`, 0)) AS z, COUNT(*) AS n FROM orders WHERE `shipping.cost` IS NULL
SELECT SUM(total) AS s, SUM(total * 2) AS d, SUM(2) AS o, SUM(IFNULL(total, 0)) AS z, COUNT(total) AS n FROM orders WHERE total < 0
SELECT status, SUM(total / (`shipping.cost` - `shipping.cost`)) AS q, SUM(total) AS s FROM orders GROUP BY status
SELECT SUM(stock) / 7 AS q, SUM(_id > 'P-0020') / 3 AS b, GREATEST(0.1, SUM(1)) AS g, LEAST(SUM(stock), 2.25) AS l, 1 / SUM(1) AS r, SUM(DISTINCT 1) / 300 AS d FROM products
SELECT category, SUM(stock) / 3 AS q, SUM(DISTINCT stock) / 3 AS e, SUM(stock * 2 - 1) / 7 AS m, (SUM(stock) + 1) / 9 AS p FROM products GROUP BY category
SELECT d.category, d.s / 3 AS q FROM (SELECT category, SUM(stock) AS s FROM products GROUP BY category) d WHERE d.s / 7 > 100
SELECT category FROM products GROUP BY category HAVING SUM(stock) / 7 > 150
peer: the test peer approximates 64-bit integers beyond 2^53, where the database adds them exactly :: SELECT CONCAT(SUM(stock + 9007199254740993)) AS s, CONCAT(9007199254740993 + stock) AS t FROM products WHERE stock = 286

ordered: SELECT d.name FROM (SELECT name FROM customers) d GROUP BY d.name HAVING TO_DAYS(DATE_ADD(MAX(NULL), INTERVAL 1 DAY)) IS NULL ORDER BY d.name LIMIT 2
ordered: SELECT d.name FROM (SELECT t2.name FROM orders t1 JOIN customers t2 ON t2._id = t1.customer_id JOIN customers_phones t3 ON t3._id = t2._id) d GROUP BY d.name HAVING TO_DAYS(DATE_ADD(MAX(NULL), INTERVAL 1 DAY)) IS NULL ORDER BY d.name LIMIT 2
SELECT COUNT(*) AS n FROM (SELECT w.k FROM (SELECT customer_id AS k, total FROM orders) w GROUP BY w.k HAVING TO_DAYS(DATE_ADD(MAX(NULL), INTERVAL 1 DAY)) IS NULL AND MAX(w.total) > 1000) x

# ---- DISTINCT ----
SELECT DISTINCT status FROM orders
SELECT DISTINCT `shipping.method` FROM orders
SELECT DISTINCT status, `shipping.method` FROM orders
SELECT DISTINCT category FROM products WHERE price > 100
SELECT DISTINCT vip FROM customers
SELECT DISTINCT `address.country` FROM customers WHERE `address.country` IS NOT NULL
ordered: SELECT DISTINCT category FROM products ORDER BY category DESC
ordered: SELECT DISTINCT customer_id FROM orders ORDER BY customer_id LIMIT 10
SELECT DISTINCT YEAR(signup) AS y FROM customers
SELECT COUNT(*) AS n FROM (SELECT DISTINCT customer_id FROM orders) t

# ---- ORDER BY and LIMIT ----
ordered: SELECT name, price FROM products ORDER BY price DESC, _id LIMIT 5
ordered: SELECT name, price FROM products ORDER BY price LIMIT 5 OFFSET 3
ordered: SELECT name, price FROM products ORDER BY price LIMIT 3, 4
ordered: SELECT _id, loyalty_points FROM customers ORDER BY loyalty_points, _id
ordered: SELECT _id, loyalty_points FROM customers ORDER BY loyalty_points DESC, _id
ordered: SELECT _id, vip FROM customers ORDER BY vip, _id
ordered: SELECT _id, `address.city` FROM customers ORDER BY `address.city`, _id
ordered: SELECT _id, `address.city` FROM customers ORDER BY `address.city` DESC, _id DESC
ordered: SELECT name FROM customers ORDER BY name
ordered: SELECT name FROM customers ORDER BY LENGTH(name) DESC, name
ordered: SELECT order_no, total FROM orders ORDER BY total DESC, order_no LIMIT 10
ordered: SELECT order_no, date FROM orders ORDER BY date LIMIT 10
ordered: SELECT order_no, `shipping.cost` FROM orders ORDER BY `shipping.cost` DESC, order_no LIMIT 20
ordered: SELECT order_no FROM orders ORDER BY 1 DESC LIMIT 5
ordered: SELECT name, price * stock AS value FROM products ORDER BY value DESC, name LIMIT 5
ordered: SELECT name, category FROM products ORDER BY category, price DESC, _id
ordered: SELECT _id FROM products ORDER BY _id LIMIT 0
ordered: SELECT _id FROM orders ORDER BY order_no LIMIT 1
ordered: SELECT name FROM customers WHERE vip ORDER BY signup DESC, _id LIMIT 3
ordered: SELECT name FROM products ORDER BY CASE category WHEN 'toys' THEN 0 ELSE 1 END, name
SELECT name FROM products LIMIT 0
ordered: SELECT name, `address.country` FROM customers ORDER BY `address.country` IS NULL, `address.country`, name
ordered: SELECT stock FROM products ORDER BY stock DESC, stock LIMIT 3
ordered: SELECT stock, stock AS s2, _id FROM products ORDER BY 1 DESC, 2, 3 LIMIT 5
ordered: SELECT stock + 1 AS s, _id FROM products ORDER BY stock + 1 DESC, _id, stock + 1 LIMIT 5
ordered: SELECT category, COUNT(*) AS n FROM products GROUP BY category ORDER BY n DESC, category, n

# ---- joins ----
SELECT c.name, o.total FROM customers c JOIN orders o ON o.customer_id = c._id WHERE o.total > 2000
SELECT c.name, o.order_no FROM customers c INNER JOIN orders o ON o.customer_id = c._id AND o.status = 'new'
SELECT c.name, o.order_no FROM customers c LEFT JOIN orders o ON o.customer_id = c._id WHERE o.order_no IS NULL
SELECT c.name, COUNT(o._id) AS n FROM customers c LEFT JOIN orders o ON o.customer_id = c._id GROUP BY c._id, c.name
SELECT c.name, o.order_no FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c._id AND o.total > 2500
SELECT o.order_no, c.name FROM customers c RIGHT JOIN orders o ON o.customer_id = c._id AND c.vip
SELECT o.order_no, c.name FROM orders o RIGHT OUTER JOIN customers c ON o.customer_id = c._id WHERE o._id IS NULL
SELECT c.name, o.order_no FROM customers c, orders o WHERE o.customer_id = c._id AND c._id < 5
SELECT c.name, p.name FROM customers c CROSS JOIN products p WHERE c._id = 1 AND p.stock < 50
SELECT COUNT(*) AS n FROM customers c CROSS JOIN products p
SELECT c.name, o.order_no FROM customers c STRAIGHT_JOIN orders o ON o.customer_id = c._id WHERE c._id = 13
SELECT STRAIGHT_JOIN c.name, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id WHERE c._id = 2
SELECT c.name, o.order_no FROM customers c JOIN orders o ON c._id = o.customer_id JOIN orders o2 ON o2._id = o._id WHERE c._id = 30
SELECT a.name, b.name FROM customers a JOIN customers b ON a.loyalty_points = b.loyalty_points AND a._id < b._id
SELECT p.name, q.name FROM products p JOIN products q ON p.category = q.category AND p.price > q.price * 10
SELECT c.name, o.total FROM customers c JOIN orders o ON o.customer_id = c._id AND o.total BETWEEN 100 AND 110
SELECT c.name, o.total FROM customers c JOIN orders o ON o.customer_id = c._id AND o.total > c.loyalty_points / 2 WHERE c.vip
SELECT c.name, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id OR o.customer_id = c._id + 100 WHERE c._id = 3
SELECT c.name, o.order_no FROM customers c JOIN orders o ON o.customer_id > c._id * 10 WHERE c._id < 3
SELECT c.name, t.n FROM customers c JOIN (SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id) t ON t.customer_id = c._id WHERE t.n > 4
SELECT c.name, t.s FROM customers c LEFT JOIN (SELECT customer_id, SUM(total) AS s FROM orders WHERE status = 'delivered' GROUP BY customer_id) t ON t.customer_id = c._id
SELECT c.name, o.order_no FROM (customers c JOIN orders o ON o.customer_id = c._id) WHERE c._id = 7
SELECT c.name, o.order_no FROM customers c JOIN (orders o) ON o.customer_id = c._id WHERE c._id = 8
SELECT c.name, o.order_no FROM { OJ customers c LEFT OUTER JOIN orders o ON o.customer_id = c._id } WHERE c._id < 4
SELECT c.name, o.order_no FROM customers c USE INDEX (email_1) JOIN orders o ON o.customer_id = c._id WHERE c._id = 9
SELECT c.name, o.order_no FROM customers AS c IGNORE INDEX (email_1) JOIN orders AS o FORCE INDEX (order_no_1) ON o.customer_id = c._id WHERE c._id = 10
SELECT customers._id, name FROM customers NATURAL JOIN customers_phones WHERE customers._id < 5
SELECT _id, name FROM customers NATURAL JOIN customers_phones WHERE _id < 5
SELECT customers._id, phones FROM customers NATURAL LEFT JOIN customers_phones WHERE customers._id < 12
SELECT customers._id, phones FROM customers_phones NATURAL RIGHT JOIN customers WHERE customers._id BETWEEN 4 AND 12
SELECT c._id, name, phones FROM customers c JOIN customers_phones p USING (_id) WHERE p._id < 6
SELECT _id, name, phones FROM customers JOIN customers_phones USING (_id) WHERE _id < 6
SELECT _id, COUNT(*) AS n FROM customers LEFT JOIN customers_phones USING (_id) WHERE _id < 12 GROUP BY _id
SELECT _id, phones_idx FROM customers RIGHT JOIN customers_phones USING (_id) WHERE _id > 90 ORDER BY _id, phones_idx
SELECT c._id, p._id AS pid, _id FROM customers c JOIN customers_phones p USING (_id) WHERE _id < 4
error: SELECT _id FROM customers JOIN customers_phones USING (_id) JOIN products_tags t ON t.tags_idx = customers_phones.phones_idx JOIN orders o ON o.customer_id = customers._id WHERE o._id IS NULL AND _id = 1
SELECT c._id, name, phones FROM customers c LEFT JOIN customers_phones p USING (_id) WHERE c._id BETWEEN 10 AND 20
SELECT c.name, o.order_no, p.phones FROM customers c JOIN orders o ON o.customer_id = c._id LEFT JOIN customers_phones p ON p._id = c._id WHERE c._id = 13
SELECT c.name, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id WHERE c.`address.country` = 'JP' AND o.status = 'shipped'
ordered: SELECT c.name, o.order_no, o.total FROM customers c JOIN orders o ON o.customer_id = c._id ORDER BY o.total DESC, o.order_no LIMIT 7
ordered: SELECT c.name, SUM(o.total) AS s FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c._id, c.name ORDER BY s DESC, c._id LIMIT 5
SELECT c.`address.country`, COUNT(DISTINCT o.customer_id) AS buyers FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c.`address.country`
SELECT c.vip, o.status, COUNT(*) AS n FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c.vip, o.status
SELECT c.name FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.status = 'new' WHERE o._id IS NULL AND c._id < 30
SELECT c.name, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id AND c.`address.city` IS NULL
SELECT a.order_no, b.order_no FROM orders a JOIN orders b ON a.customer_id = b.customer_id AND a.order_no < b.order_no WHERE a.customer_id = 13
SELECT c.name, o.order_no FROM customers c LEFT JOIN orders o ON o.customer_id = c._id WHERE c._id IN (4, 5, 6)
SELECT c.name, o.total, o.`shipping.method` FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.`shipping.method` IS NULL WHERE c._id < 10

# An uncorrelated subquery in a join condition is run again for every pair of rows in
# memory (seconds over customers and orders), so these join two small tables.
SELECT p.name, pt.tags FROM products p JOIN products_tags pt ON pt._id = p._id AND p.price > (SELECT AVG(price) FROM products) WHERE p.category = 'toys'
SELECT p.name, pt.tags FROM products p LEFT JOIN products_tags pt ON pt._id = p._id AND pt.tags = (SELECT MIN(tags) FROM products_tags) WHERE p.category = 'garden'

# ---- array tables ----
SELECT COUNT(*) AS n FROM orders_items
SELECT COUNT(*) AS n FROM products_tags
SELECT COUNT(*) AS n, COUNT(phones) AS p, COUNT(phones_idx) AS i FROM customers_phones
SELECT _id, phones, phones_idx FROM customers_phones WHERE phones IS NULL
SELECT `items.product_id`, `items.qty`, `items.unit_price`, items_idx FROM orders_items WHERE `items.qty` = 5
SELECT `items.product_id`, `items.discount` FROM orders_items WHERE `items.discount` IS NOT NULL
SELECT COUNT(*) AS n FROM orders_items WHERE `items.discount` IS NULL
SELECT tags, COUNT(*) AS n FROM products_tags GROUP BY tags
SELECT items_idx, COUNT(*) AS n FROM orders_items GROUP BY items_idx
SELECT tags_idx, COUNT(*) AS n FROM products_tags GROUP BY tags_idx
SELECT _id, tags FROM products_tags WHERE tags_idx = 0
ordered: SELECT _id, tags_idx, tags FROM products_tags ORDER BY _id, tags_idx
ordered: SELECT _id, items_idx, `items.product_id` FROM orders_items ORDER BY _id DESC, items_idx LIMIT 12
ordered: SELECT _id, phones_idx, phones FROM customers_phones WHERE _id < 10 ORDER BY _id, phones_idx
SELECT `items.product_id`, SUM(`items.qty`) AS q, SUM(`items.qty` * `items.unit_price`) AS revenue FROM orders_items GROUP BY `items.product_id`
SELECT `items.product_id`, SUM(`items.qty` * `items.unit_price` * (1 - IFNULL(`items.discount`, 0))) AS net FROM orders_items GROUP BY `items.product_id`
SELECT o.order_no, oi.`items.product_id`, oi.`items.qty` FROM orders o JOIN orders_items oi ON oi._id = o._id WHERE o.customer_id = 13
SELECT o.order_no, COUNT(*) AS nlines FROM orders o JOIN orders_items oi ON oi._id = o._id GROUP BY o.order_no
SELECT o.status, SUM(oi.`items.qty`) AS q FROM orders o JOIN orders_items oi ON oi._id = o._id GROUP BY o.status
SELECT o.order_no, oi.items_idx FROM orders o LEFT JOIN orders_items oi ON oi._id = o._id WHERE oi._id IS NULL
SELECT p.name, oi.`items.qty` FROM orders_items oi JOIN products p ON p._id = oi.`items.product_id` WHERE oi.`items.qty` >= 5
SELECT p.category, SUM(oi.`items.qty` * oi.`items.unit_price`) AS revenue FROM orders_items oi JOIN products p ON p._id = oi.`items.product_id` GROUP BY p.category
SELECT p.name, pt.tags FROM products p JOIN products_tags pt ON pt._id = p._id WHERE p.category = 'toys'
SELECT p.name, pt.tags FROM products p LEFT JOIN products_tags pt ON pt._id = p._id WHERE pt.tags IS NULL
SELECT p.name FROM products p JOIN products_tags pt ON pt._id = p._id AND pt.tags = 'sale'
SELECT pt.tags, COUNT(DISTINCT p.category) AS cats FROM products p JOIN products_tags pt ON pt._id = p._id GROUP BY pt.tags
SELECT c.name, cp.phones FROM customers c JOIN customers_phones cp ON cp._id = c._id WHERE cp.phones LIKE '+4%'
SELECT c.name, COUNT(cp.phones) AS n FROM customers c LEFT JOIN customers_phones cp ON cp._id = c._id GROUP BY c._id, c.name
SELECT c.name, o.order_no, oi.`items.product_id`, p.name AS product FROM customers c JOIN orders o ON o.customer_id = c._id JOIN orders_items oi ON oi._id = o._id JOIN products p ON p._id = oi.`items.product_id` WHERE c._id = 54
SELECT _id, MAX(items_idx) + 1 AS nlines FROM orders_items GROUP BY _id HAVING nlines > 4
SELECT `items.product_id` FROM orders_items WHERE `items.product_id` NOT IN (SELECT _id FROM products WHERE price > 100) AND `items.qty` = 5
SELECT o.order_no, COUNT(oi.items_idx) AS n FROM orders o LEFT JOIN orders_items oi ON oi._id = o._id GROUP BY o.order_no
ordered: SELECT oi._id, oi.items_idx, pt.tags_idx FROM orders_items oi JOIN products_tags pt ON pt._id = oi.`items.product_id` WHERE oi.`items.qty` = 5 ORDER BY oi._id, oi.items_idx, pt.tags_idx
SELECT o.status, COUNT(oi._id) AS n FROM orders o LEFT JOIN orders_items oi ON oi._id = o._id GROUP BY o.status
# An order with an empty items array has no line, a customer without phones one line
# with NULL phones and one with an empty array none: a join with the own array table
# keeps each apart.
SELECT o._id, oi._id AS oid, oi.items_idx, oi.`items.qty` FROM orders o LEFT JOIN orders_items oi ON o._id = oi._id
SELECT o._id, oi.items_idx FROM orders o JOIN orders_items oi ON o._id = oi._id WHERE o._id IN (SELECT _id FROM orders WHERE order_no < 20240000012)
SELECT c._id, p._id AS pid, p.phones, p.phones_idx FROM customers c LEFT JOIN customers_phones p ON c._id = p._id
SELECT c._id, p.phones, p.phones_idx FROM customers c JOIN customers_phones p ON p._id = c._id
SELECT COUNT(*) AS n, COUNT(p._id) AS k, COUNT(p.phones_idx) AS i FROM customers c LEFT JOIN customers_phones p ON c._id = p._id
WITH q15 AS (SELECT 0 AS c14 FROM (SELECT t2.items_idx AS c4 FROM orders AS t1 LEFT JOIN orders_items AS t2 ON (t1._id = t2._id)) AS d5) SELECT DISTINCT TRUE AS c20 FROM q15 AS w16, orders_items AS t18
# A further ON condition tests the array table's rows: a customer without phones is a
# row whose phones are NULL, one with an empty array has none; an order none of whose
# lines pass keeps one row of NULLs.
SELECT o._id, oi._id AS oid, oi.items_idx, oi.`items.qty` FROM orders o LEFT JOIN orders_items oi ON o._id = oi._id AND oi.`items.qty` > 4
SELECT o.order_no, oi.items_idx, oi.`items.discount` FROM orders o LEFT JOIN orders_items oi ON oi._id = o._id AND oi.`items.discount` > 0.05
SELECT o.order_no, oi.items_idx FROM orders o LEFT JOIN orders_items oi ON o._id = oi._id AND (oi.`items.qty` >= 5 OR o.status = 'new')
SELECT o.order_no, oi.items_idx FROM orders o LEFT JOIN orders_items oi ON o._id = oi._id AND oi.`items.unit_price` * oi.`items.qty` > o.total / 2
SELECT o.order_no, oi._id AS oid, oi.items_idx FROM orders_items oi RIGHT JOIN orders o ON oi._id = o._id AND oi.`items.qty` = 6
SELECT o.order_no, oi.items_idx FROM orders o JOIN orders_items oi ON o._id = oi._id AND oi.`items.qty` = 6
SELECT o.status, COUNT(*) AS n, COUNT(oi._id) AS k, SUM(oi.`items.qty`) AS q FROM orders o LEFT JOIN orders_items oi ON oi._id = o._id AND oi.`items.qty` > 3 GROUP BY o.status
SELECT c._id, p._id AS pid, p.phones, p.phones_idx FROM customers c LEFT JOIN customers_phones p ON c._id = p._id AND p.phones IS NULL
SELECT c._id, p._id AS pid, p.phones, p.phones_idx FROM customers c LEFT JOIN customers_phones p ON c._id = p._id AND p.phones LIKE '+4%'
SELECT c._id, p._id AS pid, p.phones FROM customers c LEFT JOIN customers_phones p ON c._id = p._id AND (p.phones IS NULL OR c.vip)
SELECT c._id, p._id AS pid, p.phones FROM customers_phones p RIGHT JOIN customers c ON c._id = p._id AND c.loyalty_points > 2000
SELECT COUNT(*) AS n, COUNT(p._id) AS k, COUNT(p.phones) AS m FROM customers c LEFT JOIN customers_phones p ON c._id = p._id AND p.phones NOT LIKE '+9%'
SELECT o.order_no, oi.items_idx, oi.`items.qty` FROM orders o LEFT JOIN orders_items oi ON o._id = oi._id AND oi.items_idx = 0 AND oi.`items.qty` > 2
SELECT c._id, p._id AS pid, p.phones, p.phones_idx FROM customers c LEFT JOIN customers_phones p ON c._id = p._id AND (p.phones_idx IS NULL OR p.phones_idx = 1)
SELECT c._id, p.phones_idx, p.phones FROM customers c LEFT JOIN customers_phones p ON c._id = p._id AND p.phones_idx + c._id % 3 = 2
# comma joins beside a LEFT JOIN, joined on their equality with either side of it
SELECT COUNT(*) AS n, SUM(p.price) AS s FROM orders_items oi LEFT JOIN orders o ON oi._id = o._id, products p WHERE oi.`items.product_id` = p._id
SELECT c.name, o.order_no, p.name AS product FROM customers c, orders o LEFT JOIN orders_items oi ON oi._id = o._id, products p WHERE oi.`items.product_id` = p._id AND o.customer_id = c._id AND c._id < 4
SELECT COUNT(*) AS n FROM products p, orders o LEFT JOIN customers c ON c._id = o.customer_id WHERE c.loyalty_points = p.stock
# joins on unique keys with filters and subqueries on either side (the join order follows the keys)
SELECT COUNT(*) AS n FROM orders_items oi, products p WHERE p._id = oi.`items.product_id` AND p.category IN ('toys', 'garden') AND oi._id NOT IN (SELECT _id FROM orders WHERE status = 'cancelled')
SELECT p.category, SUM(oi.`items.qty`) AS q FROM customers c, orders o, orders_items oi, products p WHERE o.customer_id = c._id AND oi._id = o._id AND p._id = oi.`items.product_id` AND c.vip AND o.total > 100 GROUP BY p.category
SELECT c.name, COUNT(*) AS n FROM orders o, customers c, customers c2 WHERE o.customer_id = c._id AND c.loyalty_points = c2.loyalty_points AND c2.vip GROUP BY c.name
SELECT p.name, pt.tags_idx FROM products p JOIN products_tags pt ON pt._id = p._id WHERE pt.tags = 'gift'
SELECT COUNT(*) AS n FROM products_tags t WHERE t.tags <> 'eco'
SELECT COUNT(*) AS n FROM products_tags t WHERE t.tags NOT IN ('eco', 'sale')
SELECT COUNT(*) AS n FROM products_tags t WHERE t.tags NOT LIKE 'b%'
SELECT _id, tags FROM products_tags WHERE NOT (tags = 'gift' OR tags > 'new') AND tags_idx < 3
SELECT COUNT(*) AS n FROM products t1 LEFT JOIN products_tags t2 ON t1._id = t2._id JOIN products t3 ON t2._id = t3._id
SELECT COUNT(*) AS n FROM customers t1 LEFT JOIN customers_phones t2 ON t1._id = t2._id JOIN customers t3 ON t2._id = t3._id
SELECT t1._id, t2.tags, t3.name FROM products t1 LEFT JOIN products_tags t2 ON t1._id = t2._id LEFT JOIN products t3 ON t2._id = t3._id WHERE t1.stock < 40
SELECT COUNT(*) AS n, COUNT(t2._id) AS m, COUNT(t2.tags) AS k FROM orders_items t1 LEFT JOIN products_tags t2 ON t1.`items.product_id` = t2._id
SELECT t1._id, t1.items_idx, t2._id AS p, t2.tags FROM orders_items t1 LEFT JOIN products_tags t2 ON t1.`items.product_id` = t2._id AND TRUE WHERE t1._id < '65a1b2c3d4e5f6a700000010'
SELECT o.order_no, p._id, p.phones FROM orders o LEFT JOIN customers_phones p ON o.customer_id = p._id WHERE o.order_no < 20240000040

SELECT a._id, a.items_idx, b.items_idx AS other FROM orders_items a JOIN orders_items b ON a._id = b._id AND a.items_idx < b.items_idx WHERE a._id < '65a1b2c3d4e5f6a700000008'
SELECT p.name, oi.`items.qty` FROM products p RIGHT JOIN orders_items oi ON oi.`items.product_id` = p._id WHERE oi.`items.qty` = 5 AND oi.items_idx = 0
SELECT pt.tags, p.name FROM products_tags pt RIGHT JOIN products p ON p._id = pt._id WHERE p.stock < 100
SELECT c.name FROM customers c WHERE EXISTS (SELECT 1 FROM orders o JOIN orders_items oi ON oi._id = o._id WHERE o.customer_id = c._id AND oi.`items.qty` = 5)
SELECT c.name, (SELECT MAX(oi.`items.qty`) FROM orders o JOIN orders_items oi ON oi._id = o._id WHERE o.customer_id = c._id) AS m FROM customers c WHERE c._id < 10
SELECT o.order_no, (SELECT COUNT(*) FROM orders_items oi WHERE oi._id = o._id) AS nl FROM orders o WHERE o.customer_id = 13
SELECT o.order_no FROM orders o WHERE (SELECT SUM(oi.`items.qty`) FROM orders_items oi WHERE oi._id = o._id) > 15
SELECT t.pid, t.q, p.name FROM (SELECT `items.product_id` AS pid, SUM(`items.qty`) AS q FROM orders_items GROUP BY `items.product_id`) t JOIN products p ON p._id = t.pid WHERE t.q > 40
SELECT c.name, o.order_no FROM customers c LEFT JOIN orders o ON o.customer_id = c._id WHERE o.status = 'new' AND c.vip
SELECT c.name FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.status = 'new' GROUP BY c._id, c.name HAVING COUNT(o._id) = 0
SELECT COUNT(*) AS n FROM customers c JOIN customers_phones p ON p._id = c._id JOIN orders o ON o.customer_id = c._id
SELECT c.`address.country`, COUNT(DISTINCT p.phones) AS phones FROM customers c LEFT JOIN customers_phones p ON p._id = c._id GROUP BY c.`address.country`
SELECT o.status, COUNT(DISTINCT oi.`items.product_id`) AS products FROM orders o LEFT JOIN orders_items oi ON oi._id = o._id GROUP BY o.status
SELECT p.category, AVG(oi.`items.unit_price` - p.price) * 1000 AS drift FROM products p JOIN orders_items oi ON oi.`items.product_id` = p._id GROUP BY p.category
SELECT c._id FROM customers c WHERE c._id NOT IN (SELECT customer_id FROM orders WHERE customer_id IS NOT NULL)
SELECT c._id FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.status IN ('paid', 'shipped', 'delivered'))
SELECT x.status, x.n, y.n AS vip_n FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) x LEFT JOIN (SELECT o.status, COUNT(*) AS n FROM orders o JOIN customers c ON c._id = o.customer_id WHERE c.vip GROUP BY o.status) y ON y.status = x.status

# ---- subqueries: in the WHERE clause ----
SELECT name FROM customers WHERE _id IN (SELECT customer_id FROM orders)
SELECT name FROM customers WHERE _id NOT IN (SELECT customer_id FROM orders)
SELECT name FROM customers WHERE _id IN (SELECT customer_id FROM orders WHERE total > 2000)
SELECT name FROM products WHERE _id IN (SELECT `items.product_id` FROM orders_items WHERE `items.qty` = 5)
SELECT name FROM products WHERE _id NOT IN (SELECT `items.product_id` FROM orders_items)
SELECT order_no FROM orders WHERE (customer_id, status) IN (SELECT customer_id, status FROM orders WHERE total > 2300)
SELECT _id, name FROM customers WHERE (_id, name) IN ((1, 'Hana Garcia'))
SELECT _id FROM customers WHERE (_id, vip) NOT IN ((2, TRUE)) AND _id < 6
SELECT _id, (_id, NULL) IN ((1, 2)) AS a, (NULL, _id) IN ((NULL, 3)) AS b FROM customers WHERE _id < 5
SELECT c._id, (c._id, o.status) <> (1, 'new') AS a, (c._id, o.status) NOT IN ((1, 'new'), (2, 'x')) AS b, (c._id, o.status) = (2, 'x') AS e FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total < 0 WHERE c._id < 4
SELECT name FROM customers c WHERE EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.total > 2000)
SELECT name FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id)
SELECT name FROM products WHERE price > (SELECT AVG(price) FROM products)
SELECT name FROM products WHERE price = (SELECT MAX(price) FROM products)
SELECT name FROM products p WHERE price > (SELECT AVG(price) FROM products q WHERE q.category = p.category)
SELECT order_no FROM orders o WHERE total > ALL (SELECT total FROM orders WHERE status = 'new')
SELECT order_no FROM orders o WHERE total >= ANY (SELECT total * 2 FROM orders WHERE status = 'delivered')
SELECT order_no FROM orders o WHERE total < SOME (SELECT 10 FROM products)
SELECT name FROM customers WHERE loyalty_points > (SELECT loyalty_points FROM customers WHERE _id = 1)
SELECT name FROM customers c WHERE (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) = 0
SELECT name FROM customers c WHERE (SELECT SUM(total) FROM orders o WHERE o.customer_id = c._id) > 8000
SELECT name FROM customers WHERE _id = (SELECT customer_id FROM orders WHERE order_no = 20240000001)
SELECT name FROM customers c WHERE EXISTS (SELECT 1 FROM customers_phones p WHERE p._id = c._id AND p.phones_idx = 2)
SELECT name FROM products p WHERE EXISTS (SELECT 1 FROM products_tags t WHERE t._id = p._id AND t.tags = 'eco')
SELECT name FROM customers WHERE loyalty_points > (SELECT AVG(loyalty_points) FROM customers) AND vip
SELECT name FROM products WHERE stock < ALL (SELECT stock FROM products WHERE category = 'toys')

# ---- subqueries: in the select list ----
SELECT name, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS n FROM customers c
SELECT name, (SELECT MAX(total) FROM orders o WHERE o.customer_id = c._id) AS top FROM customers c WHERE c._id < 20
SELECT name, price - (SELECT AVG(price) FROM products) AS diff FROM products
SELECT (SELECT COUNT(*) FROM customers) AS c, (SELECT COUNT(*) FROM orders) AS o, (SELECT COUNT(*) FROM products) AS p
SELECT order_no, (SELECT name FROM customers c WHERE c._id = o.customer_id) AS who FROM orders o WHERE total > 2000
SELECT name, EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.status = 'new') AS has_new FROM customers c
SELECT p.name, (SELECT COUNT(*) FROM products_tags t WHERE t._id = p._id) AS tags FROM products p
SELECT name, (SELECT SUM(`items.qty`) FROM orders_items oi WHERE oi.`items.product_id` = p._id) AS sold FROM products p
SELECT name, _id IN (SELECT customer_id FROM orders WHERE status = 'new') AS has_new FROM customers
SELECT _id, (SELECT COUNT(*) + c._id FROM DUAL) AS k FROM customers c WHERE _id < 6
SELECT _id, (SELECT c._id + COUNT(*)) AS k FROM customers c WHERE _id < 6
SELECT _id, (SELECT COUNT(*) * c.loyalty_points FROM DUAL) AS p FROM customers c WHERE _id < 9
SELECT _id, (SELECT COUNT(*) FROM DUAL HAVING c._id > 3) AS k FROM customers c WHERE _id < 6
SELECT _id, (SELECT c.name FROM DUAL GROUP BY c.vip) AS g FROM customers c WHERE _id < 6
SELECT status, (SELECT COUNT(*) + o.customer_id FROM DUAL) AS k FROM orders o GROUP BY status, customer_id HAVING customer_id < 3

# ---- subqueries: IN, NOT IN, ANY, ALL and one-row comparisons with NULLs on either side and over no rows ----
SELECT _id, loyalty_points IN (SELECT stock FROM products) AS i, loyalty_points NOT IN (SELECT stock FROM products) AS n FROM customers WHERE _id IN (1, 32)
SELECT _id, stock IN (SELECT loyalty_points FROM customers) AS i, stock NOT IN (SELECT loyalty_points FROM customers) AS n, stock < ALL (SELECT loyalty_points FROM customers) AS a, stock >= ANY (SELECT loyalty_points FROM customers) AS b FROM products WHERE _id IN ('P-0001', 'P-0007', 'P-0032')
SELECT _id, loyalty_points IN (SELECT stock FROM products WHERE stock < 0) AS e, loyalty_points NOT IN (SELECT stock FROM products WHERE stock < 0) AS f, loyalty_points > ALL (SELECT stock FROM products WHERE stock < 0) AS g, loyalty_points < ANY (SELECT stock FROM products WHERE stock < 0) AS h FROM customers WHERE _id IN (1, 32)
SELECT _id, NULL IN (SELECT stock FROM products) AS a, NULL NOT IN (SELECT stock FROM products WHERE stock < 0) AS b, NULL > ALL (SELECT stock FROM products) AS c FROM customers WHERE _id = 1
SELECT _id FROM customers WHERE _id IN (1, 32) AND NOT (loyalty_points IN (SELECT stock FROM products))
SELECT _id, CASE WHEN stock NOT IN (SELECT loyalty_points FROM customers) THEN 'out' WHEN stock IN (SELECT loyalty_points FROM customers) THEN 'in' ELSE 'unknown' END AS k FROM products WHERE _id IN ('P-0001', 'P-0032')
SELECT _id FROM products WHERE _id IN ('P-0001', 'P-0032') AND (stock NOT IN (SELECT loyalty_points FROM customers)) IS NULL
SELECT category FROM products GROUP BY category HAVING category < 'h' AND (MAX(stock) NOT IN (SELECT loyalty_points FROM customers)) IS NULL
SELECT _id, loyalty_points IN (SELECT o.total FROM orders o WHERE o.customer_id = c._id) AS i, loyalty_points > ALL (SELECT o.total FROM orders o WHERE o.customer_id = c._id) AS a FROM customers c WHERE _id IN (3, 32)
SELECT order_no, (customer_id, `shipping.method`) IN (SELECT customer_id, `shipping.method` FROM orders WHERE total > 2000) AS i, (customer_id, `shipping.method`) NOT IN (SELECT customer_id, `shipping.method` FROM orders WHERE total > 2000) AS n FROM orders WHERE order_no IN (20240000039, 20240000062, 20240000116)
SELECT order_no FROM orders WHERE order_no IN (20240000039, 20240000062, 20240000116) AND (customer_id, `shipping.method`) NOT IN (SELECT customer_id, `shipping.method` FROM orders WHERE total > 2000)
SELECT _id, loyalty_points NOT IN (SELECT stock FROM products) AS n FROM customers
SELECT _id, stock = ANY (SELECT loyalty_points FROM customers) AS a, stock <> ALL (SELECT loyalty_points FROM customers) AS b FROM products
SELECT _id, stock < ALL (SELECT loyalty_points FROM customers) AS a, stock >= ANY (SELECT loyalty_points FROM customers) AS b FROM products
SELECT _id FROM products WHERE NOT (stock IN (SELECT loyalty_points FROM customers))
SELECT _id FROM customers WHERE NOT (loyalty_points IN (SELECT stock FROM products))
SELECT COUNT(*) AS n FROM products WHERE (stock NOT IN (SELECT loyalty_points FROM customers)) IS NULL
SELECT _id, IF(stock IN (SELECT loyalty_points FROM customers), 'y', 'n') AS y, COALESCE(stock NOT IN (SELECT loyalty_points FROM customers), -1) AS z FROM products
SELECT category, MAX(stock) AS m, (MAX(stock) IN (SELECT loyalty_points FROM customers)) IS NULL AS u FROM products GROUP BY category
SELECT category, COUNT(*) AS n FROM products GROUP BY category HAVING NOT (MAX(stock) IN (SELECT loyalty_points FROM customers))
SELECT _id, vip IN (SELECT vip FROM customers WHERE _id > 50) AS i FROM customers WHERE _id < 12
SELECT c._id, c.loyalty_points > ALL (SELECT o.total FROM orders o WHERE o.customer_id = c._id) AS a, c.loyalty_points < ANY (SELECT o.total FROM orders o WHERE o.customer_id = c._id) AS b FROM customers c WHERE c._id < 40
SELECT order_no, (customer_id, `shipping.method`) NOT IN (SELECT customer_id, `shipping.method` FROM orders WHERE total > 2000) AS i FROM orders WHERE customer_id < 6
SELECT order_no FROM orders WHERE (customer_id, `shipping.method`) NOT IN (SELECT customer_id, `shipping.method` FROM orders WHERE total > 2000) AND customer_id < 6
SELECT _id, loyalty_points = (SELECT loyalty_points FROM customers WHERE _id = 32 LIMIT 1) AS e, loyalty_points < (SELECT stock FROM products ORDER BY stock LIMIT 1) AS l FROM customers WHERE _id IN (1, 32)
SELECT _id FROM customers WHERE loyalty_points = (SELECT loyalty_points FROM customers WHERE _id = 32 LIMIT 1)
SELECT _id FROM customers WHERE loyalty_points < (SELECT loyalty_points FROM customers WHERE _id = 12 LIMIT 1)
SELECT _id FROM customers WHERE loyalty_points <= (SELECT stock FROM products WHERE stock < 0 LIMIT 1)
SELECT _id, loyalty_points = (SELECT stock FROM products WHERE stock < 0 LIMIT 1) AS e, loyalty_points <> (SELECT stock FROM products WHERE stock < 0 LIMIT 1) AS f FROM customers WHERE _id IN (1, 32)
SELECT _id, (SELECT loyalty_points FROM customers c2 WHERE c2._id = c._id LIMIT 1) > (SELECT 1000) AS g FROM customers c WHERE _id IN (1, 8, 32)
SELECT _id FROM customers c WHERE (SELECT loyalty_points FROM customers c2 WHERE c2._id = c._id LIMIT 1) < 1000
SELECT _id, (loyalty_points, vip) = (SELECT loyalty_points, vip FROM customers WHERE _id = 1 LIMIT 1) AS r, (loyalty_points, vip) < (SELECT loyalty_points, vip FROM customers WHERE _id = 1 LIMIT 1) AS s FROM customers WHERE _id IN (1, 2, 7, 32)
SELECT _id FROM customers WHERE (loyalty_points, _id) < (SELECT loyalty_points, _id FROM customers WHERE _id = 12 LIMIT 1)
SELECT _id, NOT ((loyalty_points, vip) = (SELECT 4219, NULL FROM DUAL)) AS r FROM customers WHERE _id IN (1, 2, 32)
SELECT _id, (SELECT o.total FROM orders o WHERE o.customer_id = c._id ORDER BY o.total LIMIT 1) AS t FROM customers c WHERE _id IN (1, 32)
SELECT _id, EXISTS (SELECT NULL FROM orders o WHERE o.customer_id = c._id) AS e, NOT EXISTS (SELECT o.`shipping.method` FROM orders o WHERE o.customer_id = c._id AND o.`shipping.method` IS NULL) AS f FROM customers c WHERE _id IN (1, 3, 32)
SELECT _id FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id) OR loyalty_points IS NULL
SELECT _id, (SELECT loyalty_points FROM customers WHERE _id = 32 LIMIT 1) IS NULL AS a, (SELECT loyalty_points FROM customers WHERE _id = 999 LIMIT 1) IS NULL AS b FROM customers WHERE _id = 1
SELECT _id, COALESCE((SELECT stock FROM products WHERE stock < 0 LIMIT 1), -1) AS c FROM customers WHERE _id = 1
SELECT _id FROM customers WHERE (SELECT stock FROM products WHERE stock < 0 LIMIT 1) < ANY (SELECT loyalty_points FROM customers)
SELECT _id FROM customers WHERE (SELECT stock FROM products WHERE stock < 0 LIMIT 1) NOT IN (SELECT loyalty_points FROM customers WHERE _id = 1)
SELECT _id, (loyalty_points IN (SELECT stock FROM products)) = 0 AS z, NOT (loyalty_points NOT IN (SELECT stock FROM products)) AS nn FROM customers WHERE _id IN (1, 32)
SELECT _id, vip IN (SELECT vip FROM customers WHERE _id IN (7, 8)) AS a, vip NOT IN (SELECT vip FROM customers WHERE _id IN (7, 8)) AS b FROM customers WHERE _id < 10
SELECT _id FROM customers WHERE vip NOT IN (SELECT vip FROM customers WHERE _id IN (7, 8))
SELECT COUNT(*) AS n FROM customers WHERE loyalty_points IN (SELECT stock FROM products) IS NOT TRUE
SELECT COUNT(*) AS n FROM customers WHERE loyalty_points NOT IN (SELECT stock FROM products) IS NOT FALSE
SELECT SUM(loyalty_points NOT IN (SELECT stock FROM products)) AS s, COUNT(loyalty_points NOT IN (SELECT stock FROM products)) AS c FROM customers
SELECT c._id, o.order_no FROM (SELECT _id, loyalty_points FROM customers WHERE _id IN (3, 32)) c LEFT JOIN orders o ON o.customer_id = c._id AND c.loyalty_points NOT IN (SELECT stock FROM products)
SELECT _id, (_id, (SELECT MIN(stock) FROM products)) IN ((1, 0), (2, 3)) AS a, ((SELECT MAX(_id) FROM customers), _id) > (60, 1) AS b, (NULL, (SELECT 1 FROM DUAL)) IN ((1, 1)) AS c FROM customers WHERE _id < 4

# ---- subqueries: in FROM, HAVING, ORDER BY ----
SELECT t.status, t.n FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) t WHERE t.n > 25
differs: deliberate: AVG gives a double; the average of integers is a double, not a decimal of four more digits :: SELECT AVG(n) AS a FROM (SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id) t
SELECT SUM(n) AS a FROM (SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id) t
SELECT MAX(s) AS m FROM (SELECT customer_id, SUM(total) AS s FROM orders GROUP BY customer_id) AS t
SELECT x.name FROM (SELECT name, price FROM products WHERE price > 100) x WHERE x.price < 120
SELECT t.c, COUNT(*) AS n FROM (SELECT category AS c FROM products WHERE stock > 100) t GROUP BY t.c
SELECT u.y, u.n FROM (SELECT YEAR(signup) AS y, COUNT(*) AS n FROM customers GROUP BY YEAR(signup)) u
SELECT * FROM (SELECT 1 AS a, 'b' AS b) t
SELECT t.a + t.b AS s FROM (SELECT 1 AS a, 2 AS b UNION ALL SELECT 3, 4) t
SELECT category, COUNT(*) AS n FROM products GROUP BY category HAVING COUNT(*) > (SELECT COUNT(*) / 8 FROM products)
SELECT category, COUNT(*) AS n FROM products GROUP BY category HAVING COUNT(*) > (SELECT 5)
SELECT category, MAX(stock) AS n FROM products GROUP BY category HAVING MAX(stock) > (SELECT AVG(stock) FROM products)
SELECT category, SUM(1) AS n FROM products GROUP BY category HAVING SUM(1) > (SELECT 5)
SELECT category, COUNT(*) > (SELECT 5) AS g FROM products GROUP BY category
SELECT category, COUNT(*) AS n FROM products GROUP BY category HAVING n > (SELECT 5)
SELECT category, COUNT(stock) AS n FROM products GROUP BY category HAVING COUNT(stock) > (SELECT 5)
SELECT status FROM orders GROUP BY status HAVING SUM(total) > (SELECT SUM(total) / 6 FROM orders)
ordered: SELECT name FROM products p ORDER BY (SELECT COUNT(*) FROM products_tags t WHERE t._id = p._id) DESC, name LIMIT 6
ordered: SELECT name FROM customers c ORDER BY (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id), c._id LIMIT 8
SELECT t.name FROM (SELECT c.name, COUNT(o._id) AS n FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c._id, c.name) t WHERE t.n = 1
SELECT z.k, z.n FROM (SELECT t.k, COUNT(*) AS n FROM (SELECT customer_id % 3 AS k FROM orders) t GROUP BY t.k) z
SELECT (SELECT MAX(x) FROM (SELECT total AS x FROM orders) t) AS m

# ---- common table expressions ----
WITH t AS (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) SELECT status, n FROM t WHERE n > 20
WITH big AS (SELECT * FROM orders WHERE total > 2000) SELECT COUNT(*) AS n FROM big
WITH a AS (SELECT _id, name FROM customers WHERE vip), b AS (SELECT customer_id, SUM(total) AS s FROM orders GROUP BY customer_id) SELECT a.name, b.s FROM a JOIN b ON b.customer_id = a._id
WITH t (k, n) AS (SELECT category, COUNT(*) FROM products GROUP BY category) SELECT k, n FROM t
WITH t (k, n) AS (SELECT category, COUNT(*) FROM products GROUP BY category) SELECT w.k, w.n FROM t AS w WHERE w.n > 3
WITH t (a, b) AS (SELECT _id, name FROM customers) SELECT * FROM t WHERE a < 4
WITH t (a, b) AS (SELECT _id, name FROM customers) SELECT x.b, y.a FROM t x JOIN t y ON x.a = y.a + 1 WHERE x.a < 5
WITH t AS (SELECT 1 AS x UNION ALL SELECT 2) SELECT SUM(x) AS s FROM t
SELECT COUNT(*) AS n FROM customers_phones GROUP BY 1e0
ordered: SELECT _id FROM customers WHERE _id < 4 ORDER BY 1.5, _id DESC

WITH w5 AS (SELECT stock AS c3, _id FROM products) SELECT COUNT(*) AS n FROM (SELECT DISTINCT CASE WHEN EXISTS (SELECT 1 FROM customers c WHERE c._id = w5.c3) THEN 1 ELSE 0 END AS x FROM w5 ORDER BY w5.c3) d
WITH w AS (SELECT customer_id AS k, total FROM orders) SELECT w.k, (SELECT COUNT(*) FROM customers c WHERE c._id = w.k) AS n, MAX(w.total) AS m FROM w GROUP BY w.k ORDER BY w.k
WITH q AS (SELECT nope FROM products) SELECT _id FROM customers WHERE _id < 3 UNION ALL SELECT 2
error: WITH q AS (SELECT nope FROM products), r AS (SELECT * FROM q) SELECT * FROM r
error: WITH q AS (SELECT nope FROM products) SELECT _id FROM customers WHERE EXISTS (SELECT 1 FROM q)
differs: MySQL resolves a CTE only where the statement reads it; MariaDB resolves one no one reads too (but not always beside a UNION ALL) and refuses its unknown names :: WITH q AS (SELECT nope FROM products), r AS (SELECT * FROM nosuch) SELECT COUNT(*) AS n FROM customers
WITH q AS (SELECT (SELECT _id FROM customers) AS x) SELECT * FROM (WITH q AS (SELECT 2 AS x) SELECT * FROM q) d
WITH q AS (SELECT (SELECT _id FROM customers) AS x) SELECT COUNT(*) AS n FROM customers WHERE EXISTS (WITH r AS (SELECT 1 AS y), q AS (SELECT * FROM r) SELECT * FROM q)
differs: MySQL resolves a CTE only where the statement reads it, and an inner WITH of its name hides it; MariaDB refuses the unknown table of one no one reads :: WITH q AS (SELECT * FROM nosuch) SELECT d.x FROM (WITH q AS (SELECT 2 AS x) SELECT * FROM q) d

# ---- unions ----
SELECT name FROM customers WHERE _id < 4 UNION ALL SELECT name FROM products WHERE stock < 20
SELECT category FROM products UNION SELECT status FROM orders
SELECT status FROM orders UNION SELECT status FROM orders
SELECT status FROM orders UNION ALL SELECT status FROM orders WHERE total > 2000
SELECT _id AS id FROM customers WHERE _id < 3 UNION SELECT customer_id FROM orders WHERE total > 2300
SELECT 'c' AS kind, COUNT(*) AS n FROM customers UNION ALL SELECT 'o', COUNT(*) FROM orders UNION ALL SELECT 'p', COUNT(*) FROM products
SELECT name, price FROM products WHERE price > 180 UNION ALL SELECT name, loyalty_points FROM customers WHERE loyalty_points > 4800
SELECT `address.country` FROM customers UNION SELECT NULL
SELECT tags FROM products_tags UNION SELECT category FROM products
(SELECT name FROM customers WHERE _id = 1) UNION ALL (SELECT name FROM customers WHERE _id = 2)
ordered: (SELECT name FROM products ORDER BY price DESC, _id LIMIT 2) UNION ALL (SELECT name FROM products ORDER BY price, _id LIMIT 2)
SELECT x FROM (SELECT status AS x FROM orders UNION SELECT category FROM products) t WHERE x LIKE '%e%'
SELECT COUNT(*) AS n FROM (SELECT customer_id FROM orders UNION SELECT _id FROM customers) t
ordered: SELECT name FROM customers UNION ALL SELECT name FROM products ORDER BY name LIMIT 5
ordered: SELECT name AS label FROM customers WHERE _id < 5 UNION SELECT category FROM products ORDER BY label
ordered: SELECT 'x' AS a UNION SELECT 'y' ORDER BY 1 DESC
ordered: SELECT status FROM orders UNION SELECT category FROM products ORDER BY status DESC LIMIT 4
SELECT COUNT(*) AS n FROM (SELECT name FROM customers UNION ALL SELECT name FROM products LIMIT 7) t
SELECT name, name AS again FROM customers WHERE _id < 3 UNION ALL SELECT name, category FROM products WHERE stock < 20
SELECT x FROM (SELECT 'b' AS x UNION ALL SELECT NULL UNION ALL SELECT 'a') t
SELECT NULL AS x UNION ALL SELECT 5
SELECT 1 AS a UNION ALL SELECT 2
SELECT 'y' AS a UNION ALL SELECT 'xyzxyz' UNION ALL SELECT 'z'
SELECT stock AS a FROM products WHERE _id = 'P-0001' UNION ALL SELECT name FROM products WHERE _id = 'P-0001'
SELECT name AS a FROM products WHERE _id = 'P-0001' UNION ALL SELECT stock FROM products WHERE _id = 'P-0001'
SELECT price AS a FROM products WHERE _id < 'P-0004' UNION ALL SELECT name FROM products WHERE _id < 'P-0003'
SELECT _id AS a FROM customers WHERE _id < 4 UNION SELECT name FROM customers WHERE _id < 3 UNION SELECT '2'
ordered: SELECT stock AS a FROM products WHERE _id < 'P-0006' UNION ALL SELECT category FROM products WHERE _id < 'P-0003' ORDER BY a
# A union whose first side reads a derived table, ordered above it on a column kept in memory
ordered: SELECT NULL AS c12, -3.75 AS c13, 1 AS c14 FROM (SELECT 0 AS c10 FROM orders_items AS t1) AS d11 UNION ALL (SELECT 0 AS c19, 1.5 AS c20, NULLIF(SUM(t15.`items.qty`), 2) AS c21 FROM orders_items AS t15) ORDER BY c13 DESC, c12, c14 ASC
SELECT x, COUNT(*) AS n FROM (SELECT status AS x FROM orders UNION ALL SELECT customer_id FROM orders WHERE customer_id < 4) t GROUP BY x
SELECT price AS a FROM products WHERE _id = 'P-0001' UNION SELECT CAST('95.2' AS CHAR) FROM products WHERE _id = 'P-0001'
SELECT stock AS a FROM products WHERE _id = 'P-0001' UNION SELECT price - price + 286 FROM products WHERE _id = 'P-0001'

# ---- NULLs and missing fields ----
SELECT _id, `address.city`, `address.country` FROM customers WHERE _id IN (4, 5, 6, 7, 8)
SELECT COUNT(*) AS n FROM customers WHERE `address.city` IS NULL AND `address.country` IS NULL
SELECT _id, loyalty_points + 1 AS p, loyalty_points * NULL AS q FROM customers WHERE loyalty_points IS NULL OR _id = 1
SELECT SUM(loyalty_points) AS s, COUNT(loyalty_points) AS n, SUM(loyalty_points IS NULL) AS missing FROM customers
SELECT vip, COUNT(*) AS n FROM customers GROUP BY vip HAVING vip IS NULL
SELECT _id FROM customers WHERE vip <> true
SELECT _id FROM customers WHERE NOT (vip = true)
SELECT _id FROM customers WHERE vip IS NOT TRUE
SELECT _id FROM customers WHERE loyalty_points NOT IN (761, 1841)
SELECT _id FROM customers WHERE loyalty_points NOT IN (761, NULL)
SELECT _id FROM customers WHERE `address.country` = NULL
SELECT order_no, COALESCE(`shipping.method`, 'none') AS m FROM orders WHERE total > 2000
SELECT MAX(`shipping.cost`) AS m, SUM(`shipping.cost`) AS s FROM orders WHERE `shipping.method` IS NULL
SELECT `shipping.method`, COUNT(`shipping.cost`) AS n FROM orders GROUP BY `shipping.method`
SELECT IFNULL(`address.country`, '??') AS c, COUNT(*) AS n FROM customers GROUP BY IFNULL(`address.country`, '??')
SELECT _id FROM customers WHERE `address.city` = `address.city`
SELECT _id, NULLIF(loyalty_points, 761) IS NULL AS n FROM customers
SELECT _id, CASE WHEN vip THEN 'vip' WHEN NOT vip THEN 'regular' ELSE 'unknown' END AS kind FROM customers
SELECT _id, GREATEST(loyalty_points, 1000) AS g FROM customers WHERE _id < 12
SELECT COUNT(*) AS n FROM orders WHERE NOT (`shipping.cost` > 5)
SELECT MIN(`address.city`) AS a, MAX(`address.city`) AS b FROM customers
SELECT CONCAT(name, ' from ', `address.city`) AS s FROM customers WHERE _id < 10

# ---- absent fields read as NULL under NOT, IN lists, CASE, comparisons and outer joins ----
SELECT _id FROM customers WHERE NOT (loyalty_points = 761)
SELECT _id FROM customers WHERE NOT (vip = false)
SELECT _id FROM customers WHERE NOT (`address.city` = 'Lima')
SELECT _id FROM customers WHERE NOT (`address.city` IN ('Lima', 'Osaka'))
SELECT _id FROM customers WHERE `address.city` NOT IN ('Lima', 'Osaka')
SELECT _id FROM customers WHERE vip NOT IN (true)
SELECT _id FROM customers WHERE `address.city` NOT IN ('Lima', NULL)
SELECT _id FROM customers WHERE 'Lima' NOT IN (`address.city`, `address.country`)
SELECT _id, `address.city` IN ('Lima', NULL) AS a, `address.city` NOT IN ('Lima', NULL) AS b, vip IN (true, NULL) AS c FROM customers
SELECT _id FROM customers WHERE NOT (`address.city` = 'Lima' OR _id > 50)
SELECT _id FROM customers WHERE NOT (vip AND _id > 50)
SELECT _id FROM customers WHERE NOT (`address.city` <> 'Lima')
SELECT _id FROM customers WHERE `address.city` <> `address.country`
SELECT _id FROM customers WHERE NOT (`address.city` < `address.country`)
SELECT _id FROM customers WHERE NOT (loyalty_points BETWEEN 1000 AND 2000)
SELECT _id FROM customers WHERE NOT (`address.city` LIKE 'L%')
SELECT _id FROM customers WHERE NOT (vip XOR _id > 50)
SELECT _id FROM customers WHERE (`address.city` = 'Lima') IS UNKNOWN
SELECT _id FROM customers WHERE NOT ((`address.city` = 'Lima') IS FALSE)
SELECT _id FROM customers WHERE NOT IFNULL(vip, false)
SELECT _id FROM customers WHERE NOT COALESCE(vip, loyalty_points > 4000)
SELECT _id FROM customers WHERE NOT (vip <=> true)
SELECT _id FROM customers WHERE CASE WHEN vip THEN 1 ELSE 0 END = 0
SELECT _id FROM customers WHERE NOT (CASE WHEN vip THEN true ELSE vip END)
SELECT _id, NOT vip AS a, NOT (`address.city` = 'Lima') AS b, `address.city` IN ('Lima', 'Osaka') AS c, `address.city` NOT IN ('Lima') AS d FROM customers
SELECT _id, `address.city` <> 'Lima' AS a, `address.city` = `address.country` AS b, vip = true AS c, vip AND `address.city` = 'Lima' AS e FROM customers
SELECT _id, CASE WHEN `address.city` > 'M' THEN 'a' ELSE 'b' END AS k, CASE vip WHEN true THEN 'a' WHEN false THEN 'b' ELSE 'c' END AS v FROM customers
SELECT _id, CASE WHEN `address.city` IN ('Lima', 'Osaka') THEN 'y' WHEN `address.city` NOT IN ('Lima') THEN 'n' ELSE 'u' END AS k FROM customers
SELECT _id, COALESCE(`address.city`, vip, 'x') AS a, IFNULL(`address.city`, 'y') AS b, ISNULL(`address.city`) AS c, ISNULL(vip) AS d FROM customers
SELECT _id, IFNULL(vip, `address.city`) AS a, NULLIF(vip, true) AS c, IF(vip, 1, 2) AS d, vip <=> NULL AS e FROM customers
SELECT order_no FROM orders WHERE `shipping.method` NOT IN ('courier', 'post')
SELECT COUNT(*) AS n FROM orders WHERE NOT (`shipping.method` = 'courier' OR `shipping.cost` > 5)
SELECT c._id, o.order_no FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total > 2400 WHERE NOT (o.status = 'new')
SELECT c._id, o.status FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total > 2400 WHERE o.status NOT IN ('new')
SELECT c._id, o.status FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total > 2400 WHERE NOT (o.status = 'new' OR o.total < 1)
SELECT c._id FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total > 2400 WHERE NOT (o.total > c.loyalty_points)
SELECT c._id FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total > 2400 WHERE CASE WHEN o.total > 1 THEN 0 ELSE 1 END = 1
SELECT c._id, NOT (o.status = 'new') AS a, o.status IN ('new', 'paid') AS b, CASE o.status WHEN 'new' THEN 1 ELSE 0 END AS k, COALESCE(o.status, 'none') AS d FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total > 2400
SELECT c._id, o.total = c.loyalty_points AS e, o.total <=> NULL AS n, IFNULL(o.total, -1) AS t, o.status <> 'new' AS ne FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total > 2400
SELECT o.order_no FROM orders o RIGHT JOIN customers c ON o.customer_id = c._id AND o.total > 2400 WHERE NOT (o.status = 'new')
SELECT o.order_no, c._id FROM orders o LEFT JOIN customers c ON o.customer_id = c._id AND NOT (c.vip) WHERE o.order_no < 20240000030
SELECT a._id, b.vip AS bv FROM customers a LEFT JOIN customers b ON a._id = b._id AND b.loyalty_points > 4000 WHERE NOT (b.vip = false)
SELECT c._id, o.order_no FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND NOT (o.`shipping.cost` > 5) AND o.total > 2000
peer: the peer keeps an absent field missing inside an array expression, where the database makes it null, so OR over it gives false, not NULL :: SELECT _id FROM customers WHERE NOT (vip OR _id > 50)
peer: the peer keeps an absent field missing inside an array expression, where the database makes it null, so OR over it gives false, not NULL :: SELECT _id FROM customers WHERE (vip OR `address.city` = 'Lima') IS NULL
peer: the peer keeps an absent field missing inside an array expression, where the database makes it null, so OR over it gives false, not NULL :: SELECT _id, vip OR _id > 50 AS a, NOT (vip OR _id > 50) AS d FROM customers
peer: the peer keeps an absent field missing inside an array expression, where the database makes it null, so OR over it gives false, not NULL :: SELECT o.order_no, c.vip OR o.total > 4000 AS x FROM orders o LEFT JOIN customers c ON o.customer_id = c._id WHERE o.order_no < 20240000020

# ---- user variables and SET ----
SET @x = 5; SELECT @x + 1 AS y
SET @n = 'Hana Garcia'; SELECT _id FROM customers WHERE name = @n
SET @lim = 2000; SELECT order_no FROM orders WHERE total > @lim
SET @w = REPEAT('y', 2*3), @v = CONCAT('a', 2*3), @u = LEFT('abc', 1.0 + 1), @t = (SELECT CONCAT(MAX(stock), 2*3) FROM products); SELECT @w AS w, @v AS v, @u AS u, @t AS t
SET NAMES UTF8MB4; SET CHARACTER SET UTF8MB4; SELECT @@character_set_client AS c, COUNT(*) AS n FROM customers WHERE name = 'HANA GARCIA'; SET NAMES utf8mb4
SET NAMES 'UTF8MB4' COLLATE 'UTF8MB4_BIN'; SELECT @@collation_connection AS c, 'a' = 'A' AS e; SET NAMES utf8mb4
SET collation_connection = UTF8MB4_BIN; SET collation_connection = UTF8MB4_General_CI; SELECT @@collation_connection AS c, 'a' = 'A' AS e; SET NAMES utf8mb4
SELECT @undefined_variable AS u
differs: MySQL's own order; MariaDB is the one that differs; SET runs its assignments in order, each seeing the variables the earlier ones set (@b = 2); MariaDB evaluates this one with @a still NULL :: SET @a = 1, @b = @a + 1; SELECT @b AS b
SET SESSION sql_mode = 'STRICT_TRANS_TABLES'; SELECT 1 AS one; SET SESSION sql_mode = DEFAULT
SET SESSION group_concat_max_len = 18446744073709551615; SELECT LENGTH(GROUP_CONCAT(name)) AS g FROM products; SET SESSION group_concat_max_len = 1024
SET SESSION group_concat_max_len = 30; SELECT category, LENGTH(GROUP_CONCAT(name)) AS g, COUNT(*) AS n FROM products GROUP BY category; SET SESSION group_concat_max_len = 1024
error: SET SESSION max_allowed_packet = 4096
error: SET max_allowed_packet = 4096
error: SET @@session.max_allowed_packet = 1073741824
SELECT @@session.max_allowed_packet = @@global.max_allowed_packet AS same

# ---- miscellany: locking clauses, tables without FROM, qualified names ----
SELECT COUNT(*) AS n, SUM(RAND() < 1) AS s FROM customers WHERE RAND() >= 0
SELECT RAND(1) = RAND(1) AS same, RAND() < 1 AS below
SELECT name FROM customers WHERE _id = 1 FOR UPDATE
SELECT name FROM customers WHERE _id = 2 LOCK IN share mode
SELECT name FROM customers WHERE _id = 2 LOCK IN SHARE MODE
SELECT shop.customers.name FROM shop.customers WHERE shop.customers._id = 3
SELECT c.name FROM shop.customers AS c WHERE c._id = 4
SELECT `name` FROM `customers` WHERE `_id` = 5
SELECT 1 AS a FROM customers WHERE _id < 3
SELECT 'ab' AS s, 3.5 AS d, -2 AS n, 1e3 AS e
SELECT DATABASE() AS d
SELECT COUNT(*) AS n FROM customers WHERE name IS NOT NULL LIMIT 1
SELECT /* a comment */ name FROM customers WHERE _id = 6
SELECT DISTINCT STRAIGHT_JOIN status FROM orders

# ---- column names ----
differs: design: the alias namer names a column by the printed expression; an unaliased expression's column is named by the expression's printed form (lower-case function names, no blanks, literals quoted) :: SELECT COUNT(*) FROM orders
differs: design: the alias namer names a column by the printed expression; an unaliased expression's column is named by the expression's printed form (lower-case function names, no blanks, literals quoted) :: SELECT name, price * 2 FROM products WHERE _id = 'P-0001'
differs: design: the alias namer names a column by the printed expression; an unaliased expression's column is named by the expression's printed form (lower-case function names, no blanks, literals quoted) :: SELECT UPPER(name), LENGTH(name) FROM products WHERE _id = 'P-0002'
SELECT c.name, o.total FROM customers c JOIN orders o ON o.customer_id = c._id WHERE o.order_no = 20240000001
differs: design: the alias namer names a column by the printed expression; an unaliased expression's column is named by the expression's printed form (lower-case function names, no blanks, literals quoted) :: SELECT MAX(total), MIN(total) FROM orders
differs: design: the alias namer names a column by the printed expression; an unaliased expression's column is named by the expression's printed form (lower-case function names, no blanks, literals quoted) :: SELECT 1 + 1, 'x'
SELECT `address.city` FROM customers WHERE _id = 1
SELECT name AS `Customer Name` FROM customers WHERE _id = 1

# ---- more shapes BI tools send ----
differs: deliberate: the dravosql conversion mode; a text becomes a number only when all of it reads as one (else 0); MySQL reads its leading numeric part :: SELECT '12abc' + 1 AS x
SELECT '3' * '4' AS x, '1.5' + 1 AS y, 'abc' + 0 AS z
SELECT _id FROM customers WHERE _id = '5'
SELECT name FROM products WHERE price > '200'
SELECT name FROM products WHERE stock = '286'
SELECT CONCAT(1, 2) AS c, 1 = '1' AS e, 'a' < 'b' AS l
SELECT COUNT(*) AS n FROM customers HAVING COUNT(*) > 10
SELECT COUNT(*) AS n FROM customers HAVING COUNT(*) > 100
ordered: SELECT DATE_FORMAT(date, '%Y-%m') AS ym, COUNT(*) AS n FROM orders GROUP BY DATE_FORMAT(date, '%Y-%m') ORDER BY ym
SELECT name FROM products WHERE name LIKE '%\_%'
SELECT email FROM customers WHERE email LIKE 'a%' ESCAPE '!'
ordered: SELECT _id FROM customers ORDER BY _id LIMIT 5 OFFSET 58
SELECT order_no FROM orders WHERE total > ALL (SELECT `shipping.cost` FROM orders WHERE `shipping.cost` IS NULL)
SELECT order_no FROM orders WHERE total > ALL (SELECT total FROM orders WHERE total < 0)
SELECT name, (SELECT total FROM orders o WHERE o.customer_id = c._id AND o.total > 3000) AS big FROM customers c WHERE c._id < 5
SELECT UPPER(NULL) AS u, LENGTH(NULL) AS l, CONCAT('a', NULL) AS c, SUBSTRING(NULL, 1) AS s
SELECT `address.city`, LENGTH(`address.city`) AS n, UPPER(`address.city`) AS u FROM customers WHERE _id IN (4, 5, 6)
SELECT status, COUNT(*) AS n FROM orders WHERE `shipping.method` IN ('post', 'courier') OR `shipping.method` IS NULL GROUP BY status
SELECT YEAR(date) AS y, status, ROUND(SUM(total), 2) AS s FROM orders GROUP BY YEAR(date), status HAVING s > 5000
SELECT c.`address.country`, SUM(oi.`items.qty`) AS q FROM customers c JOIN orders o ON o.customer_id = c._id JOIN orders_items oi ON oi._id = o._id GROUP BY c.`address.country`
SELECT p.category, COUNT(DISTINCT o._id) AS orders FROM products p JOIN orders_items oi ON oi.`items.product_id` = p._id JOIN orders o ON o._id = oi._id WHERE o.status <> 'cancelled' GROUP BY p.category
SELECT COUNT(*) AS n FROM orders o LEFT JOIN customers c ON c._id = o.customer_id WHERE c.vip
SELECT vip, COUNT(*) AS n FROM customers WHERE vip IS NOT NULL GROUP BY vip
SELECT MAX(loyalty_points) - MIN(loyalty_points) AS spread FROM customers
SELECT COUNT(*) AS n, SUM(CASE WHEN vip THEN 1 END) AS v FROM customers
SELECT DISTINCT c.`address.country` FROM customers c JOIN orders o ON o.customer_id = c._id WHERE o.total > 2500
SELECT name FROM customers WHERE signup = (SELECT MIN(signup) FROM customers)
SELECT name FROM customers WHERE `address.city` IN (SELECT `address.city` FROM customers WHERE vip)
SELECT o.order_no FROM orders o WHERE EXISTS (SELECT 1 FROM orders_items oi WHERE oi._id = o._id AND oi.`items.discount` IS NOT NULL) AND o.status = 'new'
SELECT IF(total > 1000, 'big', IF(total > 100, 'mid', 'small')) AS size, COUNT(*) AS n FROM orders GROUP BY IF(total > 1000, 'big', IF(total > 100, 'mid', 'small'))

SELECT t.name FROM (SELECT name FROM products ORDER BY price DESC, _id LIMIT 5) t
SELECT COUNT(*) AS n FROM (SELECT _id FROM orders ORDER BY total DESC LIMIT 10) t
SELECT AVG(t.total) AS a FROM (SELECT total FROM orders ORDER BY total DESC, order_no LIMIT 10) t
ordered: SELECT DISTINCT status FROM orders ORDER BY status LIMIT 2 OFFSET 1
SELECT COUNT(DISTINCT status, `shipping.method`) AS n FROM orders
SELECT COUNT(DISTINCT IF(_id % 2 = 0, UPPER(status), status), `shipping.method`) AS n, COUNT(DISTINCT IF(_id % 2 = 0, UPPER(status), status)) AS m FROM orders
SELECT status, COUNT(DISTINCT YEAR(date), MONTH(date)) AS n, COUNT(DISTINCT customer_id) AS c FROM orders GROUP BY status
SELECT COUNT(DISTINCT loyalty_points, vip) AS a, COUNT(DISTINCT vip, `address.country`, `address.city`) AS b FROM customers
SELECT name, price FROM products UNION ALL SELECT name, NULL FROM customers WHERE _id < 3
SELECT 1 AS a UNION ALL SELECT 2.5 UNION ALL SELECT 'x'
SELECT customer_id, total FROM orders o WHERE total = (SELECT MAX(total) FROM orders o2 WHERE o2.customer_id = o.customer_id) AND customer_id < 10
SELECT c.name FROM customers c WHERE c.loyalty_points > ALL (SELECT o.total FROM orders o WHERE o.customer_id = c._id)
SELECT status, COUNT(*) AS n FROM orders o GROUP BY status HAVING COUNT(*) > (SELECT COUNT(*) FROM orders o2 WHERE o2.status = 'new') 
SELECT customer_id FROM orders GROUP BY customer_id HAVING MAX(total) > 2 * AVG(total)
SELECT c.name, x.m FROM customers c JOIN (SELECT customer_id, MAX(date) AS m FROM orders GROUP BY customer_id) x ON x.customer_id = c._id WHERE x.m < '2023-06-01'
SELECT name FROM customers WHERE vip = 1
SELECT name FROM customers WHERE vip = 0 AND loyalty_points > 4000
SELECT name FROM customers WHERE vip IN (1)
SELECT vip + 0 AS v, NOT vip AS nv FROM customers WHERE _id < 8
SELECT SUM(vip) AS s, AVG(vip) * 0 AS z FROM customers
SELECT MAX(vip) AS m, MIN(vip) AS n FROM customers
SELECT _id, IFNULL(vip, 'none') AS v FROM customers WHERE _id < 10
SELECT total, total * 100 DIV 1 AS c FROM orders WHERE order_no < 20240000006
SELECT order_no FROM orders WHERE total IN (SELECT MAX(total) FROM orders GROUP BY status)
SELECT COUNT(*) AS n FROM orders WHERE date > '2024-01-01' AND date < NOW()
SELECT NOW(6) = NOW(6) AS a, NOW() = UTC_TIMESTAMP() AS b, TIMEDIFF(NOW(), UTC_TIMESTAMP()) = 0 AS c, DATE(NOW()) = CURDATE() AS d, COUNT(DISTINCT NOW(6)) AS e FROM orders
SELECT CURRENT_TIME IS NOT NULL AS a, UTC_TIME IS NOT NULL AS b, LENGTH(CURRENT_TIME) > 0 AS c, COUNT(*) AS n FROM orders WHERE UTC_TIME IS NOT NULL
SELECT CURRENT_TIMESTAMP(6) = NOW(6) AS a, UTC_TIMESTAMP(6) = NOW(6) AS b, LOCALTIMESTAMP(3) = NOW(3) AS c, LOCALTIME() = NOW() AS d, CURRENT_TIMESTAMP(0) = CURRENT_TIMESTAMP AS e, UTC_TIMESTAMP(6) >= UTC_TIMESTAMP() AS f, COUNT(DISTINCT CURRENT_TIMESTAMP(6)) AS g FROM orders
SELECT COUNT(*) AS n FROM orders WHERE date < CURRENT_TIMESTAMP(6) AND date < UTC_TIMESTAMP(3)
SELECT FROM_UNIXTIME(UNIX_TIMESTAMP()) = NOW() AS a, UNIX_TIMESTAMP() = UNIX_TIMESTAMP(NOW()) AS b, NOW() = NOW(0) AS c, NOW(3) >= NOW() AS d, COUNT(DISTINCT UNIX_TIMESTAMP()) AS e FROM orders
SELECT name FROM products WHERE category = 'toys' ORDER BY price DESC, _id LIMIT 1
SELECT status, MAX(total) AS m FROM orders WHERE customer_id IN (1, 2, 3, 13) GROUP BY status
SELECT _id, LENGTH(phones) AS n FROM customers_phones WHERE phones_idx = 1
SELECT p.name, COUNT(pt.tags) AS n FROM products p LEFT JOIN products_tags pt ON pt._id = p._id GROUP BY p._id, p.name HAVING n = 0
SELECT c.name, MAX(cp.phones_idx) AS last FROM customers c JOIN customers_phones cp ON cp._id = c._id GROUP BY c._id, c.name
SELECT tags, MIN(tags_idx) AS first, MAX(tags_idx) AS last FROM products_tags GROUP BY tags
SELECT oi.items_idx, p.name FROM orders_items oi JOIN products p ON p._id = oi.`items.product_id` WHERE oi._id = '65a1b2c3d4e5f6a700000001'
SELECT _id, `items.qty` FROM orders_items WHERE _id = '65a1b2c3d4e5f6a700000005' AND items_idx > 0

differs: design: the collations do not pad, as MySQL 8's NO PAD ones; texts compare without padding, so trailing spaces count (MySQL's collations pad with spaces) :: SELECT name FROM customers WHERE name = 'Hana Garcia '
differs: design: the collations do not pad, as MySQL 8's NO PAD ones; texts compare without padding, so trailing spaces count (MySQL's collations pad with spaces) :: SELECT 'a' = 'a ' AS e, 'a' < 'a ' AS l
SELECT COUNT(DISTINCT YEAR(date)) AS y, COUNT(DISTINCT customer_id % 7) AS m FROM orders
SELECT COALESCE(`shipping.method`, 'none') AS m, COUNT(*) AS n, SUM(total) AS s FROM orders GROUP BY COALESCE(`shipping.method`, 'none')
ordered: SELECT c.name, COUNT(o._id) AS n FROM customers c LEFT JOIN orders o ON o.customer_id = c._id GROUP BY c._id, c.name ORDER BY n, c._id LIMIT 8
SELECT t.country, t.n FROM (SELECT c.`address.country` AS country, COUNT(*) AS n FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c.`address.country`) t WHERE t.n > 10
SELECT o.status, AVG(oi.`items.unit_price`) * 0 AS z, COUNT(*) AS n FROM orders o JOIN orders_items oi ON oi._id = o._id GROUP BY o.status
SELECT QUARTER(date) AS q, YEAR(date) AS y, SUM(total) AS s FROM orders WHERE date >= '2023-01-01' GROUP BY YEAR(date), QUARTER(date)
SELECT name FROM customers WHERE signup BETWEEN '2021-01-01' AND '2021-12-31 23:59:59' AND vip IS NOT NULL
SELECT WEEK(date, 1) AS w, COUNT(*) AS n FROM orders WHERE YEAR(date) = 2024 GROUP BY WEEK(date, 1)
SELECT YEARWEEK(date) AS w FROM orders WHERE order_no < 20240000010
SELECT order_no, DATE_FORMAT(date, '%a %b %D %j %U %u') AS f FROM orders WHERE order_no < 20240000010
SELECT order_no, DATE_FORMAT(date, '%a %b %D %j') AS f FROM orders WHERE order_no < 20240000010
SELECT order_no, DATE_FORMAT(date, '%f %p %r %T') AS f FROM orders WHERE order_no < 20240000010
SELECT order_no, MICROSECOND(date) AS us FROM orders WHERE order_no < 20240000010
SELECT order_no, date FROM orders WHERE date = '2024-02-28 04:38:59.261'
SELECT order_no, TIMESTAMPDIFF(SECOND, date, '2025-01-01') AS s, TIMESTAMPDIFF(HOUR, '2020-01-01', date) AS h FROM orders WHERE order_no < 20240000006
SELECT _id, FROM_DAYS(TO_DAYS(signup)) AS d, TO_SECONDS(signup) AS s FROM customers WHERE _id < 4
SELECT _id, DATE_ADD(signup, INTERVAL '1:30' HOUR_MINUTE) AS t, DATE_SUB(signup, INTERVAL 1 WEEK) AS w FROM customers WHERE _id < 4
SELECT _id, signup + INTERVAL 1 QUARTER AS q FROM customers WHERE _id < 4
SELECT LEFT(name, 1) AS initial, COUNT(*) AS n FROM customers GROUP BY LEFT(name, 1)
SELECT SUBSTRING_INDEX(name, ' ', -1) AS last, COUNT(*) AS n FROM customers GROUP BY SUBSTRING_INDEX(name, ' ', -1) HAVING n > 1
SELECT CHAR_LENGTH(name) AS l, COUNT(*) AS n FROM products GROUP BY CHAR_LENGTH(name)
SELECT CONCAT(UPPER(LEFT(category, 1)), SUBSTRING(category, 2)) AS c FROM products GROUP BY category
SELECT price, FLOOR(price / 50) * 50 AS bucket FROM products WHERE price < 60
SELECT FLOOR(price / 50) * 50 AS bucket, COUNT(*) AS n FROM products GROUP BY FLOOR(price / 50) * 50
SELECT ROUND(AVG(total), 2) AS a, ROUND(STDDEV(total), 2) AS s FROM orders WHERE status = 'paid'
SELECT SUM(total * (status = 'paid')) AS paid FROM orders
SELECT MAX(CASE WHEN vip THEN loyalty_points END) AS m FROM customers
SELECT COUNT(*) AS n FROM customers WHERE NOT EXISTS (SELECT 1 FROM customers_phones p WHERE p._id = customers._id AND p.phones IS NOT NULL)
SELECT c._id, (SELECT COUNT(*) FROM customers_phones p WHERE p._id = c._id AND p.phones IS NOT NULL) AS n FROM customers c WHERE c._id < 15

SELECT name, CONCAT(price) AS p, CAST(price AS CHAR) AS c FROM products WHERE _id IN ('P-0001', 'P-0007')
SELECT CONCAT(total, '') AS t FROM orders WHERE order_no < 20240000008
SELECT CONCAT('n', order_no) AS c FROM orders WHERE order_no < 20240000004
SELECT CONCAT(signup) AS s FROM customers WHERE _id < 3
SELECT signup AS a FROM customers WHERE _id < 3 UNION ALL SELECT name FROM customers WHERE _id < 3
SELECT CONCAT(vip) AS v FROM customers WHERE _id < 8
SELECT name FROM products WHERE price LIKE '84%'
SELECT name FROM customers WHERE loyalty_points LIKE '4%'
SELECT DISTINCT `shipping.cost` FROM orders
SELECT `shipping.cost`, COUNT(*) AS n FROM orders GROUP BY `shipping.cost`
SELECT SUM(`items.unit_price`) AS s FROM orders_items
SELECT price * 3 AS p FROM products WHERE _id < 'P-0006'
SELECT 0.1 + 0.2 AS a
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT 1 / 3 AS c
SELECT order_no FROM orders WHERE _id = '65a1b2c3d4e5f6a700000001'
SELECT order_no FROM orders WHERE _id > '65a1b2c3d4e5f6a700000095'
SELECT order_no FROM orders WHERE _id IN ('65a1b2c3d4e5f6a700000001', '65a1b2c3d4e5f6a700000002')
SELECT COUNT(*) AS n FROM orders WHERE _id < 'a' AND _id <> 'xyz'
SELECT COUNT(*) AS n FROM orders WHERE _id > 'a' OR _id = 'xyz'
SELECT order_no FROM orders WHERE _id >= '65a1b2c3d4e5f6a70000009' AND 'b' > _id
SELECT order_no FROM orders WHERE _id IN ('65a1b2c3d4e5f6a700000003', 'x') OR _id < '65a1b2c3d4e5f6a700000002'
SELECT _id FROM products WHERE _id BETWEEN 'P-0010' AND 'P-0013'
differs: deliberate: the dravosql conversion mode compares a boolean with a text as texts; a boolean compared with a text is read as the text 0 or 1 (MySQL reads the text as a number) :: SELECT name FROM customers WHERE vip = 'true'
SELECT name FROM customers WHERE _id = 5.0
SELECT name FROM customers WHERE _id = 5.5
SELECT name FROM customers WHERE _id IN ('1', 2, 3.0)
SELECT name FROM products WHERE stock > 390.5
differs: deliberate: the dravosql conversion mode compares a datetime with a number as epoch milliseconds; a datetime compared with a number is read as its epoch milliseconds (MySQL reads the number as a date) :: SELECT COUNT(*) AS n FROM orders WHERE date > 20240601
SELECT order_no, date > '2024-06-01' AS late FROM orders WHERE order_no < 20240000006
SELECT MIN(order_no) AS a, MAX(order_no) AS b, SUM(order_no) AS s FROM orders
SELECT order_no + 1 AS n, order_no * 2 AS m FROM orders WHERE order_no < 20240000003
SELECT customer_id / customer_id AS one FROM orders WHERE order_no < 20240000003
SELECT -`shipping.cost` AS c, ABS(-`shipping.cost`) AS a FROM orders WHERE order_no < 20240000006
ordered: SELECT order_no, `shipping.method` FROM orders ORDER BY `shipping.method` DESC, order_no LIMIT 12
ordered: SELECT order_no, `shipping.cost` FROM orders ORDER BY `shipping.cost`, order_no LIMIT 20
ordered: SELECT _id, vip FROM customers ORDER BY vip DESC, _id LIMIT 15

# ---- errors ----
error: SELECT nosuchcolumn FROM customers
error: SELECT name FROM nosuchtable
error: SELECT name FROM customers c JOIN orders o ON o.customer_id = c._id WHERE _id = 1
error: SELECT name FROM customers WHERE _id = (SELECT customer_id FROM orders)
error: SELECT name FROM customers UNION SELECT name, category FROM products
error: SELECT name FROM customers WHERE _id = ?
error: SELECT name FROM customers LIMIT ?
error: SELECT name FROM customers GROUP BY nosuchcolumn
error: SELECT COUNT(*) FROM customers HAVING nosuchcolumn > 1

# ---- specified differences ----
differs: deliberate: the sorted column list of SELECT *; SELECT * lists a table's columns in sorted order, not in the table's order :: SELECT * FROM customers
differs: deliberate: the sorted column list of SELECT *; SELECT * lists a table's columns in sorted order, not in the table's order :: SELECT * FROM orders WHERE total > 2300
differs: deliberate: the sorted column list of SELECT *; SELECT * lists a table's columns in sorted order, not in the table's order :: SELECT * FROM products
differs: deliberate: the sorted column list of SELECT *; SELECT * lists a table's columns in sorted order, not in the table's order :: SELECT * FROM orders_items WHERE `items.qty` = 5
differs: deliberate: the sorted column list of SELECT *; SELECT * lists a table's columns in sorted order, not in the table's order :: SELECT c.*, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id WHERE o.total > 2300
differs: deliberate: AVG gives a double; the average of integers is a double, not a decimal of four more digits :: SELECT AVG(loyalty_points) AS a FROM customers
differs: deliberate: AVG gives a double; the average of integers is a double, not a decimal of four more digits :: SELECT AVG(stock) AS a, AVG(`items.qty`) AS q FROM products JOIN orders_items ON `items.product_id` = products._id
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT name, stock / 7 AS q FROM products
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT customer_id, COUNT(*) / 3 AS q FROM orders GROUP BY customer_id
differs: design: the grammar takes these set operations only to refuse them; EXCEPT, INTERSECT and MINUS are refused with error 1235 :: SELECT status FROM orders EXCEPT SELECT 'new'
differs: design: the grammar takes these set operations only to refuse them; EXCEPT, INTERSECT and MINUS are refused with error 1235 :: SELECT status FROM orders INTERSECT SELECT 'new'
differs: design: recursive WITH is refused; recursive common table expressions are refused with error 1864 :: WITH RECURSIVE t (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 3) SELECT n FROM t

# ---- constant columns beside fields (keys that look like numbers keep their column) ----
SELECT COUNT(*) + 1 AS a, COUNT(*) AS b, 2 + 3 AS c FROM customers
ordered: SELECT name, 5 AS c FROM customers ORDER BY _id
ordered: SELECT _id, 10, name, 20 AS twenty, email FROM customers WHERE _id < 8 ORDER BY _id
ordered: SELECT status, 7, COUNT(*) AS n FROM orders GROUP BY status ORDER BY status

# ---- constants among grouped, joined and paged columns ----
ordered: SELECT c._id, 1 AS one, COUNT(o.order_no) AS n, 0 FROM customers c LEFT JOIN orders o ON o.customer_id = c._id GROUP BY c._id ORDER BY c._id LIMIT 10
ordered: SELECT CASE WHEN total > 1000 THEN 1 ELSE 0 END AS big, COUNT(*) AS n FROM orders GROUP BY big ORDER BY big
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT status, 100 * COUNT(*) / (SELECT COUNT(*) FROM orders) AS pct FROM orders GROUP BY status ORDER BY status
ordered: SELECT t.k, t.n FROM (SELECT 3 AS k, COUNT(*) AS n FROM orders) t
ordered: SELECT name, 2024 AS y, price FROM products ORDER BY price DESC, _id LIMIT 3 OFFSET 2
ordered: SELECT YEAR(date) AS y, MONTH(date) AS m, 1, COUNT(*) AS n FROM orders GROUP BY y, m ORDER BY y, m LIMIT 5
ordered: SELECT o.order_no, 10, c.vip, 20 FROM orders o JOIN customers c ON c._id = o.customer_id WHERE o.total > 1500 ORDER BY o.order_no
SELECT DISTINCT 1, status FROM orders
ordered: SELECT 42 AS answer FROM customers WHERE _id = 3
ordered: SELECT category, COUNT(DISTINCT name) AS n, 5 FROM products GROUP BY category ORDER BY category
ordered: SELECT c.name, o.order_no FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total > 1900 WHERE c._id < 12 ORDER BY c.name, o.order_no
ordered: SELECT `address.country` AS k, COUNT(*) AS n FROM customers GROUP BY k HAVING n > 3 ORDER BY n DESC, k
ordered: SELECT name FROM customers WHERE _id IN (SELECT customer_id FROM orders WHERE total > 1800) ORDER BY name
ordered: SELECT name FROM customers c WHERE EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.status = 'cancelled') ORDER BY name
ordered: SELECT loyalty_points FROM customers ORDER BY loyalty_points IS NULL, loyalty_points DESC LIMIT 5
ordered: SELECT UPPER(LEFT(name, 3)) AS p, COUNT(*) AS n FROM customers GROUP BY p ORDER BY n DESC, p LIMIT 5
ordered: SELECT DATE_FORMAT(date, '%Y-%m') AS ym, ROUND(AVG(total), 2) AS a FROM orders GROUP BY ym ORDER BY ym LIMIT 6
ordered: SELECT COALESCE(`shipping.method`, 'none') AS m, COUNT(*) AS n FROM orders GROUP BY m ORDER BY m
ordered: SELECT status, MIN(total) AS lo, MAX(total) AS hi, 0 AS z FROM orders WHERE date >= '2024-01-01' GROUP BY status ORDER BY status
ordered: SELECT p.category, COUNT(*) AS n FROM products p WHERE p.price BETWEEN 50 AND 150 GROUP BY p.category ORDER BY n DESC, p.category
ordered: SELECT a.order_no, b.order_no AS prev FROM orders a JOIN orders b ON b.order_no = a.order_no - 1 WHERE a.order_no < 20240000006 ORDER BY a.order_no
ordered: SELECT name FROM customers WHERE vip UNION SELECT name FROM products WHERE price > 240 ORDER BY name LIMIT 6
ordered: SELECT s, COUNT(*) AS n FROM (SELECT customer_id, SUM(total) AS s0, CASE WHEN SUM(total) > 5000 THEN 'high' ELSE 'low' END AS s FROM orders GROUP BY customer_id) t GROUP BY s ORDER BY s
ordered: SELECT SUM(CASE WHEN status = 'new' THEN 1 ELSE 0 END) AS new_n, SUM(CASE WHEN status = 'paid' THEN 1 ELSE 0 END) AS paid_n FROM orders
ordered: SELECT customer_id, COUNT(*) AS n, SUM(IFNULL(`shipping.cost`, 0)) AS ship FROM orders GROUP BY customer_id ORDER BY customer_id LIMIT 5
ordered: SELECT name FROM customers WHERE name > 'm' ORDER BY name LIMIT 4
ordered: SELECT DATE(date) AS d, COUNT(*) AS n FROM orders WHERE date < '2023-02-01' GROUP BY d ORDER BY d
ordered: SELECT c.`address.country` AS k, SUM(o.total) AS s FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY k ORDER BY s DESC LIMIT 3

# ---- implicit conversion: texts, numbers, booleans and dates mixed ----
SELECT COUNT(*) AS n FROM (SELECT 'a' AS c FROM products) d WHERE d.c > 'B'
SELECT 1 AS one FROM products GROUP BY 1 = 1 HAVING MAX('Lima') <= 'it''s'
SELECT MAX('Lima') <= 'it''s' AS a, MIN(CONCAT('a', stock)) > 'B' AS b FROM products GROUP BY 1 = 1
SELECT d.c = 'A' AS e, d.c < 'B' AS l, COUNT(*) AS n FROM (SELECT 'a' AS c FROM products) d GROUP BY d.c
SELECT COUNT(*) AS n FROM (SELECT CONCAT('a', stock) AS c, name FROM products) d WHERE d.c > 'B' OR d.name > 'b'
SELECT CASE WHEN `address.country` = 'EC' THEN 'a' ELSE 'b' END <= 'P' AS c, IF(LENGTH(`address.country`) > 1, 'a', 'b') <= 'P' AS i, NULLIF('a', `address.country`) <= 'P' AS n FROM customers WHERE _id < 4
SELECT COUNT(*) AS n FROM customers WHERE CASE `address.country` WHEN 'PE' THEN 'x' ELSE 'y' END > 'X'
SELECT _id, ELT(2, `address.country`, 'a') <= 'P' AS e, COALESCE('a', `address.country`) <= 'P' AS c, IFNULL('a', name) > 'B' AS i, IF(1 = 1, 'a', `address.country`) <= 'P' AS f FROM customers WHERE _id < 4
SELECT COUNT(*) AS n FROM customers WHERE COALESCE('x', `address.country`) > 'X'
SELECT COUNT(*) AS c FROM (SELECT DISTINCT x, name FROM (SELECT 'a' AS x, name FROM products UNION ALL SELECT 'A', name FROM products) d) e
SELECT x, name, COUNT(*) AS c FROM (SELECT 'a' AS x, name FROM products UNION ALL SELECT 'A', name FROM products) d WHERE name < 'D' GROUP BY x, name
SELECT COUNT(*) AS c FROM (SELECT d.x, o.status FROM (SELECT 'a' AS x UNION ALL SELECT 'A') d JOIN orders o ON TRUE GROUP BY d.x, o.status) e
SELECT NULL AS c FROM (SELECT 7 AS k) AS d LEFT JOIN customers AS t ON TRUE HAVING MIN(ELT(2, t.`address.country`, 'a')) <= 'P-0024'
SELECT d.k >= 'a' AS a, e.y > d.k AS b FROM (SELECT 'Bright Kite' AS k) d JOIN (SELECT 'c' AS y) e ON d.k < e.y
SELECT d.k >= 'a' AS a, COUNT(*) AS n FROM (SELECT 'Bright Kite' AS k) d, products p WHERE p.stock > 100 GROUP BY 1
SELECT d.c > 'B' AS g, d.c = 'A' AS e FROM (SELECT 'a' AS c UNION ALL SELECT 'b') d
SELECT UCASE(d.k) <=> d.k AS a, d.k <=> 'PAID' AS b, d.k <=> NULL AS c FROM (SELECT 'paid' AS k) d
SELECT COUNT(*) AS n FROM (SELECT 'a' AS k, stock FROM products) d WHERE d.k <=> 'A' AND d.stock > 100
SELECT MIN(d.k) AS lo, MAX(d.k) AS hi, COUNT(DISTINCT d.k) AS n FROM (SELECT 'Rustic Planter' AS k UNION ALL SELECT 'paid' UNION ALL SELECT 'rustic planter') d
SELECT LOWER(d.k) AS k, COUNT(*) AS n FROM (SELECT 'a' AS k UNION ALL SELECT 'A' UNION ALL SELECT 'b') d GROUP BY d.k
SELECT COUNT(*) AS n FROM (SELECT 'a' AS k UNION SELECT 'A') d
ordered: SELECT d.k FROM (SELECT 'b' AS k UNION ALL SELECT 'A' UNION ALL SELECT 'C') d ORDER BY d.k
ordered: SELECT k, n FROM (SELECT 'b' AS k, 2 AS n UNION ALL SELECT 'A', 'x' UNION ALL SELECT 'C', DATE '2024-01-01') d ORDER BY k, n
ordered: SELECT DAYNAME(TIMESTAMP '2024-01-01 00:00:00') AS d, 1 AS n FROM products UNION ALL SELECT 'books', 'a' FROM products_tags ORDER BY d DESC, n LIMIT 3
SELECT COUNT(*) AS n, MIN(DATE_FORMAT(date, status)) AS m FROM orders WHERE DATE_FORMAT(date, status) > 'Delivered'
SELECT COUNT(*) AS n FROM products WHERE FROM_UNIXTIME(1e0, name) BETWEEN 'café' AND 'paid'
SELECT d.k IN ('A', 'x') AS a FROM (SELECT 'a' AS k) d
SELECT MIN(d.c) AS lo, MAX(d.c) AS hi FROM (SELECT CASE WHEN stock > 100 THEN 'a' ELSE 'B' END AS c FROM products) d
ordered: SELECT d.c, COUNT(*) AS n FROM (SELECT CASE WHEN stock > 100 THEN 'a' ELSE 'B' END AS c FROM products) d GROUP BY d.c ORDER BY d.c
SELECT name FROM products WHERE stock + '10' > 400
SELECT _id, loyalty_points + '0.5' AS p FROM customers WHERE _id < 5
SELECT name FROM customers WHERE vip + 1 = 2
SELECT _id, vip * loyalty_points AS v, vip + 0.5 AS h FROM customers WHERE _id < 12
SELECT 1 + TRUE AS a, TRUE = 1 AS b, FALSE < TRUE AS c, TRUE + TRUE AS d
SELECT order_no, total + customer_id AS s, total * TRUE AS t FROM orders WHERE order_no < 20240000005
SELECT 'a' + 1 AS a, '' + 1 AS b, NULL + 'x' AS c, TRUE + '1' AS d
SELECT '10' = 10.0 AS a, 2 > '10' AS c, '2' > '10' AS d
differs: deliberate: the dravosql conversion mode reads the text as the integer it is compared with, whole or not at all; a text compared with an integer is read as an integer, so one with a point or an exponent reads as 0 :: SELECT '1e1' = 10 AS a, 3 = '3.0' AS b, 3.0 = '3' AS c
SELECT _id FROM customers WHERE loyalty_points BETWEEN '1000' AND '2000'
SELECT _id FROM customers WHERE loyalty_points IN (761, '1841', 4219.0)
SELECT name FROM products WHERE stock BETWEEN 100.5 AND 200
SELECT order_no FROM orders WHERE total > '2400.5'
SELECT order_no FROM orders WHERE customer_id = '13' AND status = 'new'
SELECT _id, loyalty_points > '1000' AS a, name > 'M' AS b, vip = 0 AS c FROM customers WHERE _id < 8
SELECT order_no FROM orders WHERE date < '2023-01-05'
SELECT order_no FROM orders WHERE date IN ('2024-02-28 04:38:59.261')
SELECT order_no FROM orders WHERE '2024-06-01' < date AND date < '2024-06-15'
SELECT order_no FROM orders WHERE date >= '2024-10-04 22:05:23.358'
SELECT _id FROM customers WHERE signup < '2020/06/01'
SELECT _id FROM customers WHERE DATE(signup) = '2021-01-08'
SELECT _id FROM customers WHERE YEAR(signup) = '2021' AND MONTH(signup) > '6'
SELECT _id, signup = '2021-01-08 02:37:24' AS e FROM customers WHERE _id < 4
differs: deliberate: the dravosql conversion mode compares a datetime with a text only as dates; a text that reads as no date (a year alone) compared with a datetime reads as NULL :: SELECT _id, signup > '2021' AS a FROM customers WHERE _id < 4

# ---- CAST and CONVERT ----
SELECT CAST('123' AS SIGNED) AS a, CAST('-5' AS SIGNED) AS b, CAST(3.7 AS SIGNED) AS c, CAST(-3.7 AS SIGNED) AS d
SELECT CAST('2024-02-29' AS DATE) AS d, CAST('2024-02-29 13:14:15' AS DATETIME) AS t
SELECT CAST('2024-13-01' AS DATE) AS a, CAST('2024-02-30' AS DATE) AS b, CAST('not a date' AS DATE) AS c
SELECT CAST(signup AS DATETIME) AS t FROM customers WHERE _id < 4
SELECT CAST(order_no AS CHAR) AS c, CAST(customer_id AS UNSIGNED) AS u FROM orders WHERE order_no < 20240000004
SELECT CAST(stock AS CHAR) AS s, CONVERT(price, CHAR) AS p FROM products WHERE _id < 'P-0004'
SELECT CAST(NULL AS SIGNED) AS a, CAST(NULL AS CHAR) AS b, CAST(NULL AS DATE) AS c
SELECT CAST(5 AS DECIMAL(10, 2)) AS a, CAST('1.25' AS DECIMAL(5, 2)) AS b
SELECT CAST(vip AS SIGNED) AS v, CAST(vip AS CHAR) AS c FROM customers WHERE _id < 8
SELECT order_no, CAST(date AS DATE) AS d, CAST(DATE(date) AS CHAR) AS t FROM orders WHERE order_no < 20240000004
SELECT CONVERT(total, SIGNED) AS t FROM orders WHERE order_no < 20240000004
SELECT CAST(loyalty_points AS CHAR) + 1 AS p, CAST(loyalty_points AS SIGNED) - 5000 AS d FROM customers WHERE _id < 4
SELECT name, CAST(stock AS SIGNED) * -1 AS n, CONVERT(stock, UNSIGNED) AS u FROM products WHERE _id < 'P-0004'
SELECT CAST('abc' AS SIGNED) AS a, CAST(1 - 2 AS UNSIGNED) AS u
SELECT CAST(1.999 AS CHAR) AS a, CAST(TRUE AS CHAR) AS b
SELECT CAST('abcdef' AS CHAR(3)) AS a, CAST(name AS CHAR(4)) AS b, CONVERT(price, CHAR(2)) AS c, CAST(name AS NCHAR(0)) AS d, CAST(NULL AS CHAR(2)) AS e FROM products WHERE _id < 'P-0004'
SELECT name FROM products WHERE CAST(name AS CHAR(3)) = 'Pro'
SELECT order_no, CAST(date AS TIME) AS a, CAST(status AS BINARY) AS b, CAST(DATE(date) AS TIME) AS c, CAST(status AS BINARY(3)) AS d, LENGTH(CAST('a' AS BINARY(3))) AS e, CAST(customer_id AS TIME) AS f FROM orders WHERE order_no < 20240000006
SELECT CONVERT('ab', BINARY(4)) = 'ab' AS a, CAST('a' AS BINARY) = 'A' AS b, CONCAT(CAST('a' AS BINARY), 'b') = 'AB' AS c, CAST('ab' AS BINARY(4)) > 'ab' AS d, CAST('a' AS CHAR) = 'A' AS e FROM products WHERE _id = 'P-0001'
SELECT COUNT(*) AS n FROM (SELECT 'a' AS k UNION ALL SELECT 'A') d WHERE CAST(d.k AS BINARY) = 'a' OR CONVERT(d.k, BINARY(2)) = 'A'
ordered: SELECT CAST(d.k AS BINARY) AS b FROM (SELECT 'b' AS k UNION ALL SELECT 'A' UNION ALL SELECT 'C') d ORDER BY b
SELECT COUNT(*) AS n FROM orders WHERE CAST(date AS TIME) > '12:00:00'
SELECT CAST('12:34:56' AS TIME) AS a, CAST('12:34' AS TIME) AS b, CAST(43859 AS TIME) AS c, CAST('-01:02:03' AS TIME) AS d, CAST('2024-01-01 04:38:59' AS TIME) AS e, CAST('1 02:03:04' AS TIME) AS g, CAST(12.5 AS TIME) AS h, CAST('900:00:00' AS TIME) AS i, CAST(NULL AS TIME) AS j
differs: MariaDB reads a text that begins with no time as no TIME (NULL); MySQL's TIME reader starts from zero, 00:00:00 with a warning :: SELECT CAST('abc' AS TIME) AS f, CAST(name AS TIME) AS n FROM products
SELECT CONCAT(1.50) AS a, CAST(-0.0 AS CHAR) AS b
SELECT _id, CAST(price AS FLOAT) AS a, CAST(price * 1000.1 AS FLOAT) AS b, CONCAT(CAST(price AS FLOAT), '') AS c, CAST(price AS FLOAT) + 0 AS d, CONVERT(stock * 123457, FLOAT) AS e FROM products
differs: MariaDB makes MIN and MAX of a FLOAT a DOUBLE written with every digit (108.33000183105469); MySQL keeps the FLOAT type, so the float is written with its own digits (108.33) :: SELECT MIN(CAST(price AS FLOAT)) AS a, MAX(CAST(price * 1000.1 AS FLOAT)) AS b, COUNT(*) AS n FROM products WHERE CAST(price AS FLOAT) > 100
SELECT CONCAT(MIN(CAST(price AS FLOAT))) AS a, CONCAT(MAX(d.f)) AS b, CONCAT_WS(', ', MIN(CONVERT(d.price + d.stock, FLOAT))) AS c FROM (SELECT CAST(price * 1000.1 AS FLOAT) AS f, price, stock FROM products) d
differs: MariaDB writes a FLOAT that takes more than twelve characters in fixed notation (1704070000000); MySQL writes it in exponent form (1.70407e12) :: SELECT CONCAT(CAST(1704067203072 AS FLOAT)) AS a, CONCAT(MIN(d.g)) AS b, CONCAT(CAST(-0.00001234567 AS FLOAT)) AS c, CONCAT(CAST(123456789012 AS FLOAT)) AS e FROM (SELECT CAST(1704067203072 AS FLOAT) AS g FROM products) d
SELECT CAST(1704067200000 AS FLOAT) AS a, CAST(1.23456789 AS FLOAT) AS b, CAST(1.5e15 AS FLOAT) AS c, CAST(1e39 AS FLOAT) AS d, CAST('2.5' AS FLOAT) AS e, CAST(NULL AS FLOAT) AS f
SELECT _id, CAST(-stock AS UNSIGNED) AS a, CONVERT(stock - 300, UNSIGNED) AS b FROM products
differs: deliberate: the dravosql conversion mode reads a number as a date's epoch milliseconds; an integer cast to a date is read as epoch milliseconds, not as the digits of a date :: SELECT CAST(20240102 AS DATE) AS a

# ---- conditional functions with mixed branch types ----
SELECT _id, CASE WHEN vip THEN loyalty_points ELSE 'none' END AS c FROM customers WHERE _id < 10
SELECT _id, IF(vip, 1, 2.5) AS c, IF(vip IS NULL, -1, vip) AS i FROM customers WHERE _id < 10
SELECT _id, COALESCE(loyalty_points, 'n/a') AS c, IFNULL(`address.city`, 0) AS d FROM customers WHERE _id < 12
SELECT _id, NULLIF(loyalty_points, '761') AS n, CASE loyalty_points WHEN '761' THEN 'x' ELSE 'y' END AS c FROM customers WHERE _id < 5
SELECT _id, IF(loyalty_points > 3000, signup, NULL) AS d FROM customers WHERE _id < 6
SELECT CASE WHEN 1 = 0 THEN 1 END AS a, IF(NULL, 1, 0) AS b, COALESCE(NULL, NULL) AS c, NULLIF(1, 1) AS d
SELECT _id, CASE WHEN loyalty_points IS NULL THEN NULL ELSE loyalty_points * 1.5 END AS p FROM customers WHERE _id < 15
SELECT status, SUM(IF(`shipping.method` IS NULL, 1, 0)) AS none, SUM(IF(total > 1000, total, 0)) AS big FROM orders GROUP BY status
SELECT order_no, IF(`shipping.cost` > 5, total, 'cheap') AS x, IFNULL(`shipping.cost`, 'free') AS y FROM orders WHERE order_no < 20240000010
SELECT order_no, COALESCE(`shipping.cost`, total, 0) AS c, NULLIF(`shipping.cost`, 4.5) AS n FROM orders WHERE order_no < 20240000010
SELECT order_no, CASE WHEN total > 1000 THEN total WHEN total > 500 THEN 'mid' END AS c FROM orders WHERE order_no < 20240000010
SELECT _id, CASE vip WHEN 1 THEN 'yes' WHEN 0 THEN 'no' ELSE 'unknown' END AS v FROM customers WHERE _id < 12
SELECT order_no, IF(total > 1000, `shipping.cost`, `shipping.method`) AS x FROM orders WHERE order_no < 20240000008
SELECT _id, COALESCE(`address.city`, loyalty_points, signup) AS c FROM customers WHERE _id < 8
SELECT _id, IFNULL(loyalty_points, vip) AS c, NULLIF(vip, 0) AS n FROM customers WHERE _id < 8
SELECT order_no, CASE WHEN status = 'new' THEN date WHEN status = 'paid' THEN 'paid' ELSE NULL END AS c FROM orders WHERE order_no < 20240000010
SELECT _id, COALESCE(signup, 'none') AS a, IFNULL(signup, 'x') AS b, IF(vip, signup, 'no') AS c FROM customers WHERE _id < 3
SELECT SUM(IF(vip, 1, 0)) AS v, SUM(IF(vip IS NULL, 1, 0)) AS u, COUNT(IF(vip, 1, NULL)) AS c FROM customers

# ---- decimals keep the places of their type; a decimal meets a double as a double ----
SELECT _id, CAST(stock AS DECIMAL(10,2)) AS d, CAST(price AS DECIMAL(8,3)) AS p, CAST(stock AS DECIMAL) AS e FROM products
SELECT SUM(CAST(stock AS DECIMAL(10,2))) AS s, MAX(CAST(price AS DECIMAL(10,1))) AS m, MIN(CAST(stock AS DECIMAL(6,2))) AS n FROM products
SELECT category, SUM(CAST(price AS DECIMAL(10,2))) AS s, SUM(stock * 1.50) AS t FROM products GROUP BY category
SELECT _id, stock * 1.50 AS a, stock + 0.25 AS b, stock - 1.125 AS c, CAST(stock AS DECIMAL(10,2)) * 2 AS d, -CAST(stock AS DECIMAL(6,1)) AS e FROM products
SELECT _id, ROUND(stock * 1.5, 0) AS a, ROUND(CAST(price AS DECIMAL(10,3)), 1) AS b, TRUNCATE(stock * 1.55, 1) AS c, ROUND(1.255, 2) AS d, TRUNCATE(12.345, 1) AS e FROM products
SELECT _id, COALESCE(NULL, 1.5, stock) AS a, IF(stock > 100, 1.25, 3.5) AS b, CASE WHEN stock > 200 THEN 1.5 ELSE 10 END AS c FROM products
SELECT DISTINCT 1 AS a, 1.0 AS b, 1.00 AS c FROM products
SELECT CONCAT(d.a, '') AS a, CONCAT(d.b, '') AS b FROM (SELECT DISTINCT 1 AS a, 1.0 AS b FROM products) d
SELECT CONCAT(1.50, '') AS a, CONCAT(CAST(stock AS DECIMAL(10,2)), 'x') AS b, CAST(2.50 AS CHAR) AS c FROM products
SELECT COUNT(*) AS n FROM orders_items WHERE `items.discount` = 0.15
SELECT COUNT(*) AS n FROM orders_items WHERE `items.discount` IN (0.15, 0.05)
SELECT COUNT(*) AS n FROM orders_items WHERE `items.discount` * 2 = 0.3 OR `items.discount` + 0.05 = 0.2
SELECT COUNT(*) AS n FROM orders_items WHERE `items.discount` = 0.10 + 0.05
SELECT `items.discount` = 0.15 AS e, COUNT(*) AS n FROM orders_items GROUP BY `items.discount` = 0.15
SELECT COUNT(*) AS n FROM orders o JOIN orders_items i ON i._id = o._id AND i.`items.discount` = 0.15
SELECT COUNT(*) AS n FROM products p WHERE p.price IN (SELECT 95.2 UNION SELECT 108.33)
SELECT _id, price * 1.005 AS a, price + 0.1 AS b, price - 0.7 AS c FROM products
SELECT _id, CONCAT(1e20 * stock, '') AS a, CONCAT(price * 1e-20, '') AS b, CONCAT(price, '') AS c FROM products
SELECT _id, CONCAT(stock / 0.1) AS a, CONCAT(stock * 0.0000001) AS b, CONCAT(CAST(stock AS DECIMAL(10,2)) - stock, 'x') AS c, LENGTH(stock * 100.0) AS d FROM products
SELECT _id, POW(stock, -1) AS a, POW(stock, 2) AS b, POWER(2, 3) AS c FROM products
SELECT MOD(1.5, 0.1) AS a, 1.5 % 0.1 AS b, MOD(-7.25, 2) AS c, 7.5 % -2 AS d
SELECT _id, MOD(stock, 0.7) AS a, stock % 1.5 AS b, MOD(price, 0.5) AS c FROM products
SELECT _id, CONCAT(RADIANS(stock)) AS a, CONCAT(DEGREES(stock / 100e0)) AS b, CONCAT(RADIANS(price)) AS c, CONCAT(DEGREES(price)) AS d FROM products
SELECT _id, MOD(price, 0.1) AS a, MOD(0.25, price) AS b, MOD(price * 1.5, 0.3) AS c, MOD(1.51e0, 0.1) AS d, MOD(stock, 0.3) AS e FROM products
SELECT _id, FLOOR(price) / 99.99 + 0e0 AS a, CEIL(price) / 7.5 + 0e0 AS b, FLOOR('2.5') / 3.0 + 0e0 AS c, CEIL(price * 1.5) / 2.25 + 0e0 AS d, FLOOR(stock * 1.5) / 2.25 AS e FROM products
SELECT - -1 AS a, - -2.5 AS b, -(-9223372036854775808) AS c, -(-(-9223372036854775808)) AS d, - - -3 AS e
SELECT _id, IF(stock > 300, 0.1, 1.255) AS a, COALESCE(NULL, 0.1, 1.25) AS b, CASE WHEN stock > 200 THEN 1.25 ELSE 0.1 END AS c, IFNULL(NULL, 0.5) AS d FROM products
SELECT _id, CONCAT(ABS(0.1 / loyalty_points)) AS a, CONCAT(GREATEST(0.1, 0.25, loyalty_points)) AS b, CONCAT(IF(loyalty_points < 0, CAST(loyalty_points AS DECIMAL(10,3)), 0.5)) AS c, CONCAT(LEAST(0.1 / loyalty_points, 1)) AS d, CAST(ABS(-2.50) AS CHAR) AS e FROM customers WHERE loyalty_points > 0
SELECT _id, CONCAT(CASE WHEN stock > 0 THEN 0.1 ELSE 0.25 END) AS a, CONCAT(IF(stock > 300, 0.1, 1.255)) AS b, CONCAT(IF(stock > 0, stock, 0.25)) AS c, CAST(IFNULL(NULLIF(stock, stock), 0.5) AS CHAR) AS d, CONCAT(CASE WHEN stock > 0 THEN 10.0 ELSE 0.5 / 1.25 END) AS e, CONCAT(COALESCE(NULLIF(stock, stock), stock * 1.5, 0.125)) AS f FROM products
ordered: SELECT stock AS x FROM products WHERE _id = 'P-0001' UNION SELECT 1.25 FROM products WHERE _id = 'P-0002' ORDER BY x
ordered: SELECT 0.1 AS x FROM products WHERE _id = 'P-0001' UNION ALL SELECT 1.25 FROM products WHERE _id = 'P-0002' UNION ALL SELECT 3 ORDER BY x
ordered: SELECT 0.5 AS x FROM products WHERE _id = 'P-0001' UNION ALL SELECT price FROM products WHERE _id = 'P-0002' UNION ALL SELECT 2.75 ORDER BY x
SELECT AVG(0 % 1.5) AS a, AVG(DISTINCT stock * 1.5) AS b, AVG(stock * 1.5) AS c, AVG(DISTINCT CAST(stock AS DECIMAL(10,2))) AS d FROM products
SELECT category, AVG(CAST(price AS DECIMAL(8,2))) AS a FROM products GROUP BY category HAVING COUNT(*) > 0
SELECT _id, IF(stock > 300, price, 1.25) AS a, CASE WHEN stock > 300 THEN 0.1 ELSE 2.5e0 END AS b, COALESCE(NULL, 0.5, price) AS c, CASE WHEN TRUE THEN AVG(1e0) ELSE AVG(DISTINCT stock * 1.5) END AS d FROM products GROUP BY _id
SELECT _id, TRUNCATE(price, '1') AS a, TRUNCATE(stock * 1e22, -21) AS c, TRUNCATE(price, NULL) AS d FROM products
SELECT _id, TRUNCATE(price, stock) AS a, TRUNCATE(price, -stock) AS b, TRUNCATE(price * 1e25, stock - 307) AS c, TRUNCATE(price, NULLIF(stock, stock)) AS d, CONCAT(TRUNCATE(-price, -stock)) AS e, CONCAT(TRUNCATE(-price / 1000, 0)) AS f FROM products
SELECT d.x AS x, COUNT(*) AS n FROM (SELECT total * -1e0 AS x FROM orders WHERE total = 0 UNION ALL SELECT 0e0 FROM orders WHERE total = 0) d GROUP BY d.x
SELECT order_no, CONCAT(total / -2.5) AS a, CONCAT(total * -1e0) AS b, COALESCE(FROM_UNIXTIME(-3.75), total / -2.5) AS c, CONCAT(-0e0) AS d FROM orders WHERE total = 0
SELECT _id, LOG(0, stock) AS a, LOG(stock - stock, 8) AS b, LOG(0, 8) AS c, LOG(-2, stock) AS d, LOG(1, stock) AS e FROM products
SELECT _id, -(CAST(stock AS UNSIGNED)) AS a, CAST(-(CAST(stock AS UNSIGNED)) AS DECIMAL(6)) AS b, -CAST(5 AS UNSIGNED) AS c, -CAST(18446744073709551615 AS UNSIGNED) AS d FROM products
error: SELECT _id, EXP(stock * 2) AS e FROM products
error: SELECT _id FROM products WHERE POW(stock, 200) > 0
error: SELECT COT(stock - stock) AS c FROM products

# ---- arithmetic edges: overflow, zero divisors, signs, large numbers ----
SELECT c0 / -3.75 AS q FROM (SELECT 1 AS c0 FROM products) d
SELECT COUNT(*) AS n FROM orders WHERE 2.25 / order_no = `shipping.cost`
SELECT d.c6 / 99.99 AS q, d.c7 / 3 AS r, d.c6 AS c6, d.c7 AS c7 FROM (SELECT 10.0 AS c6, CASE WHEN TRUE THEN 2.50 END AS c7 FROM orders) d LIMIT 2
SELECT _id, stock / 3.0 AS a, 12.5 / stock AS b, -12.5 / stock AS c, stock / 32.0 AS d FROM products
SELECT order_no, total / 3.0 AS a, 3.0 / total AS b FROM orders WHERE total > 0
SELECT _id, stock / 3.0 * 3 AS a, 100e0 / (stock / 1.5) AS b, CAST(stock / 7.5 AS DECIMAL(30, 20)) AS c, stock / 3.0 / 7 AS d, MOD(stock / 3.0, 1) AS e, stock / 1.5 + 0e0 AS f, (stock / 7.0 - 1) * 1000 AS g FROM products
SELECT _id, CONCAT(stock / 7.5) AS a, CONCAT(stock / 7.0 / 3) AS b, LENGTH(stock / 1.000000) AS c, ROUND(stock / 7.0, 6) AS d, stock / 0.7 * 0.7 AS e FROM products
SELECT category, SUM(stock / 7.0) AS s, MAX(stock / 7.0) * 7 AS m, AVG(stock / 3.0) * 3 AS a FROM products GROUP BY category
SELECT COALESCE(7 / 99.99, 'x') AS a, CONCAT(7 / 99.99, '') AS b, (7 / 99.99) * 3 AS c, CONCAT(stock / CAST(3 AS DECIMAL(5,2))) AS d FROM products WHERE _id < 'P-0003'
SELECT DISTINCT 1.5 / CAST(stock * 100000 AS DECIMAL(20,6)) AS q FROM products WHERE stock > 100
SELECT 0.1 / loyalty_points AS q, COUNT(*) AS n FROM customers GROUP BY 1
SELECT IF(vip, 0.1 / loyalty_points, 0) AS q, COUNT(*) AS n FROM customers GROUP BY 1
SELECT COUNT(*) AS n, COUNT(DISTINCT ABS(0.1 / loyalty_points)) AS d FROM (SELECT DISTINCT ABS(0.1 / loyalty_points) AS q, loyalty_points FROM customers) d
SELECT COUNT(*) AS n FROM (SELECT DISTINCT GREATEST(0.1 / loyalty_points, 0.00001) AS q FROM customers) d
SELECT 1.5 / stock + 1 AS q, COUNT(*) AS n, MIN(_id) AS m FROM products GROUP BY 1.5 / stock + 1
SELECT COUNT(*) AS n FROM (SELECT 0.1 / loyalty_points AS q FROM customers UNION SELECT 0.1 / loyalty_points FROM customers) d
SELECT COUNT(*) AS n FROM (SELECT 0.1 / loyalty_points AS q FROM customers UNION SELECT 0.25 FROM customers) d
WITH q AS (SELECT stock / 7.5 AS c FROM products) SELECT CONCAT(q.c) AS a, CONCAT(q.c * 2) AS b FROM q
SELECT category, CONCAT(SUM(DISTINCT stock / 7.5)) AS a, IF(TRUE, SUM(1.5 / 99.99), 'x') AS b FROM products GROUP BY category
SELECT _id, stock / (10.0 / 10.0) / 99.99 AS a, stock / 1.25 / 1 / 2.25 AS b FROM products
SELECT 9223372036854775807 + 0 AS a, -9223372036854775807 - 1 AS b, 2147483647 + 1 AS c, -2147483648 - 1 AS d
error: SELECT 9223372036854775807 + 1 AS a
error: SELECT order_no * 1000000000 AS big FROM orders WHERE order_no < 20240000003
error: SELECT 1e308 * 10 AS a
error: SELECT -1e308 - 1e308 AS a
error: SELECT 1e308 + 1e308 AS a
error: SELECT name, price * 1e308 AS a FROM products WHERE price > 10
error: SELECT name FROM products WHERE price * -1e308 < 0
error: SELECT category, SUM(price) * 1e307 + 1e308 AS a FROM products GROUP BY category
SELECT name, price * 1e300 AS a, -price - 1e307 AS b, price * 1e-300 * 1e300 AS c FROM products WHERE price < 20
error: SELECT 1e308 / 1e-10 AS a
error: SELECT name, price / 1e-308 AS a FROM products
error: SELECT name FROM products WHERE price / -1e-307 < 0
error: SELECT category, SUM(price / 1e-306) AS a FROM products GROUP BY category
error: SELECT DEGREES(1e308) AS a
error: SELECT name, DEGREES(price * 1e305) AS a FROM products
SELECT name, price / 1e-300 AS a, -1e308 / 2 AS b, DEGREES(price * 1e300) AS c, RADIANS(price * 1e306) AS d FROM products WHERE price < 20
SELECT '1e400' + 0 AS a, '-1e400' * 1 AS b, '1e400' > 1e308 AS c, '1e400' = 1.7976931348623157e308 AS d
error: SELECT '-1e400' * 2 AS a
mysql: SELECT ' 1e999x' + 0 AS a, '-1e400abc' * 1 AS b
SELECT name, CONCAT('1e', stock + 200) + 0 AS a, CONCAT('-1e', stock + 200) * 0.5 AS b FROM products WHERE stock > 90
SELECT name, ROUND(price * 1e306, 5) AS a, ROUND(-price * 1e306, 3) AS b, ROUND(price * 1e305, -307) AS c FROM products WHERE price < 170
differs: MariaDB writes a double rounded past its range as 0; MySQL's double past its range is error 1690, as here :: SELECT ROUND(1.79e308, -308) AS a
differs: MariaDB writes a double rounded past its range as 0; MySQL's double past its range is error 1690, as here :: SELECT name, ROUND(price * 1e306, -308) AS a FROM products WHERE price BETWEEN 100 AND 179
SELECT category, SUM(price * 1e305) AS a, AVG(price * 1e305) AS b, SUM(DISTINCT price * 1e305) AS c FROM products GROUP BY category
differs: MariaDB writes a double sum past its range as 0; its + of the same doubles is error 1690, as the sum is here :: SELECT SUM(price * 1e305) AS a FROM products
differs: MariaDB writes a double sum past its range as 0; its + of the same doubles is error 1690, as the sum is here :: SELECT AVG(price * 1e305) AS a FROM products
differs: MariaDB writes a double sum past its range as 0; its + of the same doubles is error 1690, as the sum is here :: SELECT SUM(DISTINCT price * 1e305) AS a FROM products
differs: MariaDB writes a double sum past its range as 0; its + of the same doubles is error 1690, as the sum is here :: SELECT category, SUM(price * 3e305) AS a FROM products GROUP BY category
differs: MariaDB writes a double sum past its range as 0; its + of the same doubles is error 1690, as the sum is here :: SELECT SUM(a) AS s FROM (SELECT 1e308 AS a UNION ALL SELECT 1e308) t
SELECT category, STD(price * 1e150) AS a, STDDEV_SAMP(price * 1e150) AS b FROM products GROUP BY category
differs: MariaDB writes a deviation whose squares pass the double range as the largest double; MySQL's double past its range is error 1690, as here :: SELECT STD(price * 1e300) AS a, STDDEV_SAMP(price * 1e300) AS b FROM products
error: SELECT COT(1e-320) AS a
SELECT 5 / 0 AS a, 5.0 / 0 AS b, 5 MOD 0 AS c, MOD(5, 0) AS d, 0 / 0 AS e
SELECT name, stock / 0 AS q, stock DIV 0 AS d, stock * price / 0 AS z FROM products WHERE _id < 'P-0003'
SELECT order_no, total % 7 AS m, MOD(total, 0) AS z, total DIV 0 AS d, customer_id % -4 AS n FROM orders WHERE order_no < 20240000006
SELECT total % 0 AS a, MOD(customer_id, 0) AS c, MOD(total, customer_id - customer_id) AS e FROM orders WHERE order_no < 20240000004
SELECT customer_id, SUM(total) / 0 AS z, COUNT(*) DIV 2 AS h, COUNT(*) % 2 AS odd FROM orders GROUP BY customer_id HAVING customer_id < 6
SELECT -0.0 AS a, 0 * -1 AS b, -0e0 AS c, ABS(-0.0) AS d, 0.0 * -1 AS e
SELECT order_no, -total AS n, 0 - total AS m, total * -1 AS k, total * 0 AS z FROM orders WHERE order_no < 20240000004
SELECT -7 % 3 AS a, 7 % -3 AS b, -7 MOD -3 AS c, 7.5 % 2 AS d, -7.5 % 2 AS e
SELECT name, -stock DIV 7 AS d, -(stock % 7) AS m FROM products WHERE _id < 'P-0004'
SELECT 2 * 3 + 4 / 2 - 1 AS a, (2 + 3) * 4 AS b, 10 - 2 - 3 AS c, 2 - -3 AS d
SELECT 18446744073709551615 AS a, ABS(-9223372036854775807) AS b, 1e15 AS c, 1.5e16 AS d
SELECT order_no DIV 1000 AS k, order_no MOD 1000 AS m FROM orders WHERE order_no < 20240000005
SELECT total / `shipping.cost` AS r, total DIV `shipping.cost` AS d FROM orders WHERE order_no < 20240000010
SELECT _id, loyalty_points * 1000000000000 AS big, loyalty_points * 1.5 AS f FROM customers WHERE _id < 4
SELECT order_no, TRUNCATE(total, -1) AS t, total - FLOOR(total) AS frac FROM orders WHERE order_no < 20240000004
SELECT name, LOCATE('e', name, stock % 5) AS b, SUBSTRING(name, stock % 4, 3) AS c, LEFT(name, stock % 3) AS l FROM products WHERE _id < 'P-0006'
SELECT name, MAKEDATE(2024, stock % 50) AS m, MAKEDATE(2024, stock) AS n FROM products WHERE _id < 'P-0004'

# ---- date arithmetic across month ends and date differences ----
SELECT c._id, CONCAT(DATE_ADD(DATE '2024-01-01', INTERVAL 1 HOUR), '') AS a, CONCAT(TIMESTAMP '2024-01-01 10:00:00' + INTERVAL 1 DAY, '') AS b, CONCAT(DATE(c.signup) + INTERVAL 1 HOUR, '') AS c, CONCAT(c.signup + INTERVAL 1 HOUR, '') AS d, CONCAT(STR_TO_DATE('2024-01-01 10:00:00', '%Y-%m-%d %H:%i:%s'), '') AS g, CONCAT(FROM_UNIXTIME(c._id), '') AS h, CONCAT(MAKEDATE(2024, 5) + INTERVAL 30 MINUTE, '') AS i, CONCAT(TIMESTAMPADD(MINUTE, c._id, DATE(c.signup)), '') AS k, CONCAT(CAST(DATE(c.signup) AS DATETIME) - INTERVAL '1:30' HOUR_MINUTE, '') AS m FROM customers c WHERE c._id < 6
SELECT order_no, SUBDATE(t.date, t.order_no) AS c, SUBDATE(DATE(t.date), 800000) AS d, DATE_ADD(t.date, INTERVAL 7975 YEAR) AS e, DATE_ADD(t.date, INTERVAL t.customer_id * 100000 DAY) AS f, t.date - INTERVAL '3000000:0' DAY_HOUR AS g, t.date - INTERVAL 400 * 365 * 86400 SECOND AS h, DATE_SUB(t.date, INTERVAL 1000000000 MINUTE) AS i FROM orders t WHERE order_no < 20240000006
SELECT DATE_ADD('2024-01-31 00:00:00', INTERVAL 1 MONTH) AS a, DATE_SUB('2024-03-31 00:00:00', INTERVAL 1 MONTH) AS c, DATE_ADD('2023-01-31 10:00:00', INTERVAL 1 MONTH) AS d
SELECT DATE_ADD('2024-02-29 00:00:00', INTERVAL 1 YEAR) AS b, TIMESTAMP('1996-02-29') - INTERVAL 1 YEAR AS c, DATE_SUB('1996-02-29 08:00:00', INTERVAL 1 YEAR) AS d, ADDDATE('2024-02-29 10:00:00', INTERVAL 3 YEAR) AS e, TIMESTAMPADD(YEAR, -4, '2024-02-29 10:00:00') AS f, TIMESTAMPADD(YEAR, 1, '2024-02-29 10:00:00') AS g, DATE_ADD('2024-02-29 10:00:00', INTERVAL '1-0' YEAR_MONTH) AS h
SELECT order_no, (date - INTERVAL DAYOFYEAR(date) DAY + INTERVAL 60 DAY) - INTERVAL 1 YEAR AS a, DATE_ADD(date - INTERVAL DAYOFYEAR(date) DAY + INTERVAL 60 DAY, INTERVAL 3 YEAR) AS b, TIMESTAMPADD(YEAR, -1, date - INTERVAL DAYOFYEAR(date) DAY + INTERVAL 60 DAY) AS c, ADDDATE(date - INTERVAL DAYOFYEAR(date) DAY + INTERVAL 60 DAY, INTERVAL 1 YEAR) AS d, DATE_SUB(date - INTERVAL DAYOFYEAR(date) DAY + INTERVAL 60 DAY, INTERVAL 4 YEAR) AS e FROM orders WHERE order_no < 20240000010
SELECT _id, DATE_ADD(signup, INTERVAL 1 MONTH) AS m, DATE_ADD(signup, INTERVAL -1 YEAR) AS y FROM customers WHERE _id < 6
SELECT _id, DATE_ADD(signup, INTERVAL 2 YEAR) AS a, DATE_SUB(signup, INTERVAL 13 MONTH) AS b, DATE_ADD(signup, INTERVAL 9 QUARTER) AS c FROM customers WHERE _id < 6
SELECT _id, DATE_ADD(signup, INTERVAL 3 YEAR) AS a, DATE_ADD(signup, INTERVAL 36 MONTH) AS b, DATE_SUB(signup, INTERVAL 2 YEAR) AS c FROM customers WHERE _id BETWEEN 20 AND 30
SELECT _id, signup + INTERVAL 30 DAY AS a, signup - INTERVAL 25 MONTH AS b FROM customers WHERE _id < 4
SELECT order_no, DATE_ADD(date, INTERVAL 1 MONTH) AS a, DATE_SUB(date, INTERVAL 1 QUARTER) AS q, LAST_DAY(date) AS l FROM orders WHERE DAYOFMONTH(date) > 28
SELECT _id, TIMESTAMPADD(MONTH, 25, signup) AS a, TIMESTAMPADD(YEAR, 2, signup) AS b, TIMESTAMPADD(QUARTER, -5, signup) AS c FROM customers WHERE _id < 6
SELECT _id, DATE_ADD(signup, INTERVAL '1-2' YEAR_MONTH) AS a, DATE_ADD(DATE(signup), INTERVAL 12 HOUR) AS h FROM customers WHERE _id < 4
SELECT order_no, DATE_ADD(date, INTERVAL 90 MINUTE) AS a, DATE_SUB(date, INTERVAL 1 SECOND) AS b, date - INTERVAL 1 DAY AS c, INTERVAL 1 DAY + date AS d FROM orders WHERE order_no < 20240000004
SELECT _id, DATE_ADD(signup, INTERVAL 1.5 MONTH) AS a, DATE_ADD(signup, INTERVAL -1.5 MONTH) AS b, DATE_SUB(signup, INTERVAL 2.4 YEAR) AS c, DATE_ADD(signup, INTERVAL 1.5 QUARTER) AS d, DATE_SUB(signup, INTERVAL -0.6 QUARTER) AS e FROM customers WHERE _id < 4
SELECT order_no, DATE_ADD(date, INTERVAL total / 100 MONTH) AS a, DATE_SUB(date, INTERVAL total / 1000 YEAR) AS b FROM orders WHERE order_no < 20240000006
SELECT order_no, DATE_ADD(date, INTERVAL `shipping.cost` DAY) AS a, DATE_SUB(date, INTERVAL total / 300 HOUR) AS b, TIMESTAMPADD(DAY, total / 1000, date) AS c, DATE_ADD(date, INTERVAL -total / 1000 QUARTER) AS d, DATE_SUB(date, INTERVAL -`shipping.cost` MONTH) AS e FROM orders WHERE order_no < 20240000030
SELECT DATE_ADD('2024-01-31 10:00:00', INTERVAL 1.5 DAY) AS a, DATE_SUB('2024-01-31 10:00:00', INTERVAL -1.5 DAY) AS b, DATE_ADD('2024-01-31 10:00:00', INTERVAL 2.5 MONTH) AS c
differs: deliberate: the dravosql conversion mode reads the whole text as a number; a text amount of a simple unit reads as a number, rounded like one ('1.5' years are 2), where MySQL takes its leading integer :: SELECT DATE_ADD('2024-01-31 10:00:00', INTERVAL '1.5' YEAR) AS d
SELECT _id, DATE_ADD(signup, INTERVAL 1.5 DAY) AS a, DATE_SUB(signup, INTERVAL -1.5 DAY) AS b, DATE_ADD(signup, INTERVAL -2.5 HOUR) AS c FROM customers WHERE _id < 4
SELECT _id, DATE_ADD(signup, INTERVAL 1.5 SECOND) AS a, DATE_SUB(signup, INTERVAL 2.25 SECOND) AS b, TIMESTAMPADD(MONTH, 1.5, signup) AS c, TIMESTAMPADD(YEAR, -1.5, signup) AS d, TIMESTAMPADD(DAY, -1.5, signup) AS e FROM customers WHERE _id < 4
SELECT _id, DATE_ADD(signup, INTERVAL 2.0 MONTH) AS a, DATE_ADD(signup, INTERVAL 1e0 YEAR) AS b FROM customers WHERE _id < 4
SELECT DATEDIFF('2024-03-01', '2024-02-28') AS a, DATEDIFF('2024-01-01 23:59:59', '2024-01-02 00:00:01') AS b, DATEDIFF(NULL, '2024-01-01') AS c
SELECT _id, DATEDIFF(signup, '2021-01-01') AS a, DATEDIFF('2021-01-01', signup) AS b, DATEDIFF(signup, signup) AS z FROM customers WHERE _id < 6
SELECT o.order_no, DATEDIFF(o.date, c.signup) AS d, TIMESTAMPDIFF(DAY, c.signup, o.date) AS t FROM orders o JOIN customers c ON c._id = o.customer_id WHERE o.order_no < 20240000008
SELECT TIMESTAMPDIFF(MONTH, '2024-01-31', '2024-02-29') AS a, TIMESTAMPDIFF(YEAR, '2020-02-29', '2024-02-28') AS b, TIMESTAMPDIFF(WEEK, '2024-01-01', '2024-03-01') AS c
SELECT TIMESTAMPDIFF(MINUTE, '2024-01-01 10:00:00', '2024-01-01 09:30:00') AS a, TIMESTAMPDIFF(QUARTER, '2023-01-15', '2024-01-14') AS b
SELECT order_no, TIMESTAMPDIFF(MONTH, '2023-01-31', date) AS m, TIMESTAMPDIFF(WEEK, date, '2025-01-01') AS w, TIMESTAMPDIFF(QUARTER, date, '2025-01-01') AS q FROM orders WHERE order_no < 20240000008
SELECT order_no, TIMESTAMPDIFF(MINUTE, date, '2024-06-01 00:00:00') AS m, TIMESTAMPDIFF(YEAR, date, '2030-01-01') AS y FROM orders WHERE order_no < 20240000008
SELECT LAST_DAY('2024-02-10') AS a, LAST_DAY('2023-02-10') AS b, DAYOFWEEK('2024-02-29') AS c, WEEKDAY('2024-03-03') AS d
SELECT YEAR(NULL) AS a, DATEDIFF('2024-01-01', NULL) AS b, DATE_ADD(NULL, INTERVAL 1 DAY) AS c
SELECT MAKEDATE(2023, 365) AS a, MAKEDATE(2024, 366) AS b, MAKEDATE(2023, 0) AS c
SELECT DATE_FORMAT('2024-02-29 13:05:09', '%H:%i:%s %p %h %l %k %c %e') AS f
SELECT EXTRACT(DAY FROM '2024-02-29') AS d, EXTRACT(HOUR FROM '2024-02-29 13:00:00') AS h, EXTRACT(YEAR_MONTH FROM '2024-02-29') AS ym
SELECT COUNT(*) AS n FROM orders WHERE date BETWEEN DATE_SUB('2024-03-01', INTERVAL 1 MONTH) AND '2024-03-01'
SELECT order_no FROM orders WHERE date < DATE_ADD('2023-01-01', INTERVAL 10 DAY)
SELECT DATE(date) AS d, COUNT(*) AS n FROM orders WHERE date >= '2024-12-01' GROUP BY DATE(date)
SELECT order_no, MICROSECOND(date + INTERVAL 999 MICROSECOND) DIV 1000 AS a, MICROSECOND(date - INTERVAL 1 MICROSECOND) DIV 1000 AS b, MICROSECOND(TIMESTAMPADD(MICROSECOND, 1999, date)) DIV 1000 AS c, MICROSECOND(date - INTERVAL '0.000001' SECOND_MICROSECOND) DIV 1000 AS d, MICROSECOND(DATE_ADD(date, INTERVAL -1001 MICROSECOND)) DIV 1000 AS e, DAY(TIMESTAMP '2024-01-01 23:59:59.999' + INTERVAL order_no % 1000 MICROSECOND) AS f FROM orders WHERE order_no < 20240000010
SELECT order_no, DATE(SUBDATE(date, 738940)) AS a, DATE(DATE_SUB(DATE(date), INTERVAL 738940 DAY)) AS b, DATE(date - INTERVAL 738940 * 86400 SECOND) AS c FROM orders WHERE order_no < 20240000010
SELECT order_no, DATEDIFF(date, FROM_DAYS(366)) AS a, DATEDIFF(DATE '0001-01-01', date) AS b, DATEDIFF('9999-12-31', DATE(date)) AS c FROM orders WHERE order_no < 20240000006
SELECT order_no, CONCAT(CASE WHEN order_no > 20240000003 THEN TIMESTAMP '2024-01-01 10:00:00' END, '') AS a, CONCAT(IFNULL(NULL, TIMESTAMP '2024-01-01 10:00:00'), '') AS b, LENGTH(GREATEST(TIMESTAMP '2024-01-01 10:00:00', TIMESTAMP '2023-01-01 10:00:00')) AS c, CONCAT(IF(order_no > 20240000002, DATE '2024-07-04', TIMESTAMP '2024-01-01 10:00:00'), '') AS d FROM orders WHERE order_no < 20240000006
SELECT _id, CONCAT(IFNULL(DATE(signup), signup), '') AS a, CONCAT(CASE WHEN _id > 2 THEN TIMESTAMP '2024-01-01 10:00:00' ELSE signup END, '') AS b, CONCAT(IF(_id > 3, DATE '2024-07-04', signup), '') AS c FROM customers WHERE _id < 6
SELECT CAST(1.5e0 / (99.99 / 10.0) AS TIME) AS a, CAST(0.15 AS TIME) AS b, CAST(stock / 1000 AS TIME) AS c FROM products WHERE _id < 'P-0004'
SELECT _id, TIME '10:20:30' AS a, TIME '23:59:59.5' AS b, TIME '-01:30:00' AS c, TIME '838:59:59' AS d, CONCAT(TIME '10:20:30', '') AS e, HOUR(TIME '838:59:59') AS f, MINUTE(TIME '-01:30:00') AS g, TIME_TO_SEC(TIME '-01:30:00') AS h, TIMEDIFF(TIME '10:20:30', TIME '-01:30:00') AS i, TIMEDIFF(TIME '-01:30:00', TIME '10:20:30.25') AS j FROM products WHERE _id < 'P-0003'
SELECT order_no, COALESCE(CASE WHEN order_no > 20240000003 THEN TIME '10:20:30' END, CAST(date AS TIME)) AS a, IF(order_no > 20240000002, TIME '-01:30:00', status) AS b, HOUR(IF(order_no > 20240000002, TIME '-01:30:00', TIME '838:59:59')) AS c FROM orders WHERE order_no < 20240000006
SELECT TIME '10:20:30' AS a FROM products WHERE _id < 'P-0003' UNION ALL SELECT TIME '23:59:59.5' FROM products WHERE _id < 'P-0002'
SELECT d.c FROM (SELECT TIME '10:20:30' AS c FROM products WHERE _id < 'P-0003' UNION SELECT TIMEDIFF(TIME '01:00:00', TIME '00:30:00.25') FROM products) d
SELECT _id, TIMEDIFF(TIME '10:20:30', TIME '01:00:00.25') AS a, CASE WHEN _id > 'P-0001' THEN TIME '10:00:00' ELSE TIME '01:00:00.125' END AS b, IF(_id > 'P-0001', TIME '10:00:00', NULL) AS c, COALESCE(NULL, TIME '10:00:00.5') AS d, GREATEST(TIME '10:00:00', TIME '09:00:00.25') AS e, IFNULL(NULL, TIMEDIFF('10:00:00', '01:00:00.5')) AS f FROM products WHERE _id < 'P-0003'
SELECT order_no, TIMEDIFF(date, date) AS a, TIMEDIFF(CONCAT(DATE(date), ' 10:00:00'), CONCAT(DATE(date), ' 09:00:00')) AS b, CASE WHEN order_no > 20240000002 THEN CAST(date AS TIME) ELSE TIME '10:00:00.5' END AS c, TIMEDIFF(CAST(date AS DATETIME), CAST(DATE(date) AS DATETIME)) AS d FROM orders WHERE order_no < 20240000004
SELECT CASE WHEN NULL THEN 1 END AS a FROM products WHERE _id < 'P-0002' UNION ALL SELECT TIMESTAMP '2024-01-01 00:00:00' FROM customers WHERE _id < 3
SELECT CASE WHEN TRUE THEN d.c WHEN TRUE THEN '-3' END AS a, CONCAT(TIMESTAMP(DATE '2024-07-04', '10:00:00'), '') AS b FROM (SELECT IF(TRUE, TIMESTAMP '2024-01-01 00:00:00', TIMESTAMP(DATE '2024-07-04', TIMESTAMP '2024-03-01 00:00:00')) AS c FROM products) d
SELECT TIME '10:00:00.5' AS a FROM products WHERE _id < 'P-0002' UNION ALL SELECT TIMESTAMP '2024-01-01 00:00:00' FROM products WHERE _id < 'P-0002' UNION ALL SELECT date FROM orders WHERE order_no < 20240000003
SELECT signup AS c FROM customers WHERE _id < 3 UNION SELECT DISTINCT TIME '23:59:59.5' FROM products UNION SELECT DISTINCT CAST(date AS TIME) FROM orders WHERE order_no < 20240000003
SELECT CONCAT(MAX(TIMESTAMP '2024-01-01 00:00:00'), '') AS a, LENGTH(MIN(CONVERT(date, DATETIME))) AS b, CONCAT(MAX(FROM_UNIXTIME(1700000000)), '') AS c, CONCAT(MIN(date), '') AS d FROM orders
ordered: SELECT 'x' AS a FROM products UNION SELECT COALESCE(NULL, FROM_UNIXTIME(1700000000)) FROM products UNION SELECT MAX(TIMESTAMP '2024-01-01 00:00:00') FROM orders ORDER BY 1
SELECT CONCAT(t.a, '') AS a, LENGTH(t.a) AS b FROM (SELECT DISTINCT TIMESTAMP '2024-01-01 00:00:00' AS a FROM products) t
SELECT _id, TIMEDIFF(TIMESTAMP '2024-01-01 00:00:00', CAST(0 AS CHAR)) AS a, TIMEDIFF('2024-01-01 10:00:00', '10:00:00') AS b, TIMEDIFF('10:00:00', TIMESTAMP '2024-01-01 00:00:00') AS c, TIMEDIFF('2024-01-01 10:00:00', '2024-01-01 09:00:00') AS d FROM products WHERE _id < 'P-0003'
SELECT order_no, WEEK(date, NULL) AS a, YEARWEEK(date, NULL) AS b, WEEK(NULL, NULL) AS c FROM orders WHERE order_no < 20240000006
SELECT order_no, QUARTER(TIMESTAMPADD(DAY, order_no, date)) AS a, TIMESTAMPADD(DAY, order_no, date) AS b, MONTH(TIMESTAMPADD(HOUR, order_no * 100, date)) AS c, TIMESTAMPADD(WEEK, -order_no, date) AS d, DAY(TIMESTAMPADD(DAY, 10, date)) AS e FROM orders WHERE order_no < 20240000006
SELECT _id, CAST(CAST(DATE '2024-01-01' AS CHAR) AS TIME) AS a, CAST('12:34:56xyz' AS TIME) AS b, CAST('10:61:00' AS TIME) AS d FROM products WHERE _id < 'P-0003'
differs: MariaDB reads a text that begins with no time as no TIME (NULL); MySQL's TIME reader starts from zero, 00:00:00 with a warning :: SELECT _id, CAST(CONCAT(name, '') AS TIME) AS c FROM products WHERE _id < 'P-0003'
SELECT CAST(GROUP_CONCAT(DISTINCT DATE '2024-01-01') AS TIME) AS a, CASE WHEN MAX(name) LIKE 'zz%' THEN '2024-03-01 10:20:30' ELSE MAX(DISTINCT TIMESTAMP '2024-01-01 00:00:00') END AS b FROM products
SELECT order_no, IF(NULL, CAST(NULL AS CHAR), date) AS a, CONCAT(CASE WHEN order_no > 0 THEN date ELSE CAST(NULL AS CHAR) END, '') AS b FROM orders WHERE order_no < 20240000006
SELECT _id, IF(_id > 0, DATE '2024-07-04', CONVERT('a', DATETIME)) AS a, COALESCE(CONVERT('a', DATETIME), DATE(signup)) AS b, CONCAT(IFNULL(CONVERT('a', DATETIME), DATE(signup)), '') AS c FROM customers WHERE _id < 6
SELECT TIMEDIFF(MAX(TIMESTAMP '2024-01-01 00:00:00'), TIMESTAMP '1990-01-01 00:00:00') AS a, COALESCE(MIN(DISTINCT TIMESTAMP '2024-01-01 00:00:00'), 1e3 * SUM(DISTINCT 0)) AS b FROM products
SELECT _id, TIME '01:02:03' + 0 AS a, TIME '-01:02:03' * 2 AS b, TIME '01:02:03.5' + 0 AS c, CAST(TIME '10:20:30' AS SIGNED) AS d, TIME '10:20:30' < '9' AS e, TIME '100:00:00' > TIME '99:00:00' AS f, TIME '-01:00:00' < TIME '00:30:00' AS g, TIME '10:00:00' = 100000 AS h FROM products WHERE _id < 'P-0003'
SELECT order_no, CAST(date AS TIME) + 0 AS a, CAST(date AS TIME) < '9' AS b, IF(order_no > 20240000002, TIME '01:00:00', TIME '02:00:00') + 0 AS d FROM orders WHERE order_no < 20240000006
differs: MariaDB's TIME ends at 838:59:59.999999; MySQL's at 838:59:59.000000, where a span past it is held :: SELECT order_no, TIMEDIFF(date, '2024-03-01 00:00:00') + 0 AS c FROM orders WHERE order_no < 20240000006
SELECT order_no FROM orders WHERE CAST(date AS TIME) > '12:00:00' AND TIMEDIFF(date, '2024-03-01 00:00:00') > '100:00:00'
SELECT order_no, TIMESTAMP('2024-01-01', '38') AS a, TIMESTAMP('2024-01-01', '138') AS b, TIMESTAMP(date, '5') AS c, TIMESTAMP(date, '-38') AS d, TIMESTAMP(date, '12345') AS e FROM orders WHERE order_no < 20240000004
SELECT order_no, EXTRACT(SECOND FROM '10:20:30') AS a, EXTRACT(MINUTE FROM TIME '-01:30:00') AS b, EXTRACT(HOUR_SECOND FROM '-10:20:30') AS c, EXTRACT(HOUR FROM date) AS d, EXTRACT(MINUTE FROM CAST(date AS TIME)) AS e FROM orders WHERE order_no < 20240000004
SELECT order_no, TIME_TO_SEC('2021-01-08 06:00:00.5') AS a, TIME_TO_SEC('01:00:00.25') AS b, TIME_TO_SEC(TIME '01:00:00.5') AS c, TIME_TO_SEC(date) AS d, TIME_TO_SEC(DATE(date)) AS e, TIME_TO_SEC('-838:59:59.5') AS f, TIME_TO_SEC(CAST(date AS TIME)) AS g FROM orders WHERE order_no < 20240000004
SELECT CAST(8390000 AS TIME) AS a, CAST(-8390000 AS TIME) AS b, CAST(10000000000 AS TIME) AS d, CAST(20240102030405 AS TIME) AS e, CAST(1e10 AS TIME) AS f, CAST(8390000.5 AS TIME) AS h
differs: MySQL's own reading; MariaDB is the one that differs; a number past 838:59:59 is held there whatever its minutes and seconds, and one of eleven digits or more that is no datetime too (MariaDB gives NULL) :: SELECT CAST(8385960 AS TIME) AS c, CAST(12345678901 AS TIME) AS g, CAST(order_no AS TIME) AS o FROM orders WHERE order_no < 20240000003
SELECT _id, GREATEST(signup, 0) AS a, GREATEST(DATE(signup), 20240101) AS b, LEAST(signup, 20200101) AS c, GREATEST(signup, 20300101.5) AS d FROM customers WHERE _id < 4
SELECT TIMESTAMPDIFF(DAY, FROM_DAYS(366), '2024-01-01') AS a, TIMESTAMPDIFF(SECOND, FROM_DAYS(366), '2024-01-01') AS b, TIMESTAMPDIFF(MICROSECOND, FROM_DAYS(366), '2024-01-01') AS c, TIMESTAMPDIFF(WEEK, '2024-01-01', FROM_DAYS(366)) AS d
SELECT order_no, TIMESTAMPDIFF(HOUR, FROM_DAYS(366), date) AS a, TIMESTAMPDIFF(MINUTE, date, '9999-12-31') AS b FROM orders WHERE order_no < 20240000004
SELECT _id, FROM_UNIXTIME(1.123456789) AS a, FROM_UNIXTIME(stock + 0.5) AS b, FROM_UNIXTIME(stock / 4e0) AS c, FROM_UNIXTIME(0, '') AS d, DATE_FORMAT('2024-01-01', '') AS e, TIMESTAMP '2024-01-01 00:00:00.123456' AS f FROM products WHERE _id < 'P-0004'
SELECT order_no, CONCAT(GREATEST(TIMESTAMP '2024-01-01 00:00:00', '2024-03-01'), '') AS a, CONCAT(LEAST(date, '2030-03-01'), '') AS b, CONCAT(GREATEST(date, '2030-03-01'), '') AS c, COALESCE(TIME '01:02:03', 1) AS d, CONCAT(LEAST(DATE '2024-01-01', '2023-06-15 12:00:00'), '') AS e FROM orders WHERE order_no < 20240000003

# ---- string functions on NULL, empty and edge arguments ----
SELECT CONCAT_WS(',', NULL, NULL) AS a, CONCAT_WS(NULL, 'a', 'b') AS b, CONCAT_WS(',', '', 'x', '') AS c, CONCAT('', '') AS d
SELECT _id, CONCAT_WS('/', `address.city`, `address.country`) AS p FROM customers WHERE _id < 8
SELECT name, CONCAT_WS(':', stock, price, NULL) AS w FROM products WHERE _id < 'P-0004'
SELECT _id, CONCAT_WS('-', NULL, `address.city`, NULL, `address.country`, NULL) AS a, CONCAT_WS(`address.city`, 'x', 'y') AS b, CONCAT_WS(',', vip, NULL) AS c FROM customers WHERE _id < 12
SELECT LPAD('abc', 2, '*') AS a, RPAD('abc', 2, '*') AS b, LPAD('', 3, 'x') AS c, LPAD('a', 3, '') AS d, LPAD(NULL, 3, 'x') AS e, RPAD('a', 5, 'xy') AS f
SELECT name, LPAD(name, 5, '-') AS a, RPAD(name, 3, '-') AS b, LPAD(category, 8, 'ab') AS c, LPAD(name, 20, '.') AS d FROM products WHERE _id < 'P-0005'
SELECT _id, LPAD(`address.city`, 6, '*') AS a, RPAD(`address.country`, 4, '.') AS b, LPAD(_id, 4, '0') AS c FROM customers WHERE _id < 12
SELECT LOCATE('', 'abc') AS a, LOCATE('x', '') AS b, LOCATE(NULL, 'a') AS c, INSTR('abc', '') AS d, LOCATE('b', 'abcb', 3) AS e, LOCATE('a', 'abc', 0) AS f
SELECT name, LOCATE('o', name, 3) AS a, LOCATE('o', name, 0) AS b, LOCATE('', name) AS c, INSTR(name, 'zz') AS d, LOCATE('e', name, -1) AS e FROM products WHERE _id < 'P-0006'
SELECT _id, LOCATE('a', `address.city`) AS a, INSTR(`address.city`, 'o') AS b FROM customers WHERE _id < 8
SELECT REPLACE('aaa', 'a', '') AS a, REPLACE(NULL, 'a', 'b') AS c, REPLACE('abc', 'b', NULL) AS d
SELECT REPLACE('abc', '', 'x') AS b
SELECT name, REPLACE(name, '', '-') AS a, REPLACE(name, ' ', NULL) AS b FROM products WHERE _id < 'P-0006'
SELECT TRIM(LEADING 'x' FROM 'xxaxx') AS a, TRIM(TRAILING 'x' FROM 'xxaxx') AS b, TRIM('' FROM 'aa') AS c, TRIM(NULL) AS d, TRIM(BOTH 'ab' FROM 'ababcab') AS e
SELECT name, TRIM(LEADING 'M' FROM name) AS a, TRIM(TRAILING 'e' FROM name) AS b, TRIM(BOTH 'S' FROM name) AS c FROM products WHERE _id < 'P-0008'
SELECT LTRIM('') AS a, RTRIM(NULL) AS b, TRIM('   ') AS c, LENGTH(TRIM('  a  ')) AS d
SELECT SUBSTRING_INDEX('a.b.c', '.', -1) AS a, SUBSTRING_INDEX('a.b.c', '.', -5) AS b, SUBSTRING_INDEX('a.b.c', '.', 0) AS c, SUBSTRING_INDEX('a.b.c', '', 1) AS d, SUBSTRING_INDEX(NULL, '.', 1) AS e
SELECT SUBSTRING_INDEX('a..b', '.', 2) AS a, SUBSTRING_INDEX('a..b', '.', -2) AS b, SUBSTRING_INDEX('abc', 'x', -1) AS c
SELECT SUBSTRING_INDEX(MIN(name), '-', 0) AS a, SUBSTRING_INDEX(MAX(name), NULL, 0) AS b, LOCATE('b', MIN(name), NULL) AS c FROM products WHERE stock < 0
SELECT name, LOCATE('a', name, NULL) AS a, LOCATE('a', name, stock - stock + NULL) AS b, SUBSTRING_INDEX(IF(stock > 100, NULL, name), ' ', 0) AS c FROM products
SELECT _id, SUBSTRING_INDEX(email, '.', -1) AS a, SUBSTRING_INDEX(email, '.', -3) AS b, SUBSTRING_INDEX(email, 'e', 2) AS c, SUBSTRING_INDEX(`address.city`, 'o', -1) AS d FROM customers WHERE _id < 8
SELECT name, INSTR(name, ' ') AS sp, SUBSTRING_INDEX(SUBSTRING_INDEX(name, ' ', 2), ' ', -1) AS second FROM products WHERE _id < 'P-0006'
SELECT REVERSE('') AS a, REVERSE(NULL) AS b, REPEAT('ab', 0) AS c, REPEAT('ab', -1) AS d, REPEAT(NULL, 2) AS e, REPEAT('', 5) AS f
SELECT _id, REVERSE(`address.city`) AS r, REPEAT(`address.country`, 2) AS p FROM customers WHERE _id < 8
SELECT name, REPEAT(LEFT(name, 1), 3) AS a, REVERSE(category) AS b, REPLACE(category, 'o', '') AS c FROM products WHERE _id < 'P-0006'
SELECT SUBSTRING('abc', 0) AS a, SUBSTRING('abc', 5) AS b, SUBSTRING('abc', 2, 0) AS c, SUBSTRING('abc', 2, -1) AS d, SUBSTRING('abc', -5) AS e
SELECT name, SUBSTRING(name, 0) AS a, SUBSTRING(name, -100) AS b, SUBSTRING(name, 3, -1) AS c, SUBSTRING(name, 100) AS d, LEFT(name, 0) AS e, RIGHT(name, 100) AS f, MID(name, -4, 2) AS g FROM products WHERE _id < 'P-0004'
SELECT LEFT('abc', 0) AS a, LEFT('abc', -1) AS b, RIGHT('abc', 5) AS c, LEFT(NULL, 1) AS d, LEFT('abc', NULL) AS e
SELECT LENGTH('') AS a, CHAR_LENGTH('') AS b, UPPER('') AS c, '' IS NULL AS e, CONCAT('a', '') AS f
SELECT _id FROM customers WHERE CONCAT(`address.city`, '') = ''
SELECT email, LOCATE('@', email) AS at, SUBSTRING(email, LOCATE('@', email) + 1) AS domain FROM customers WHERE _id < 5
SELECT INSERT('abc', 5, 1, 'x') AS a, INSERT('abc', 2, 10, 'x') AS b, INSERT('abc', 0, 1, 'x') AS c
SELECT name, CONCAT(stock, '/', price) AS c FROM products WHERE _id < 'P-0004'
SELECT status, REPLACE(status, 'e', 'E') AS r, REVERSE(status) AS v FROM orders GROUP BY status

# ---- aggregates over empty and all-NULL input, positions and aliases that shadow ----
SELECT SUM(total) AS s, AVG(total) AS a, MIN(date) AS mn, MAX(status) AS mx, COUNT(DISTINCT status) AS d, GROUP_CONCAT(status) AS g FROM orders WHERE FALSE
SELECT status, SUM(`shipping.cost`) AS s, AVG(`shipping.cost`) AS a, MAX(`shipping.cost`) AS m, COUNT(`shipping.cost`) AS n FROM orders WHERE `shipping.method` IS NULL GROUP BY status
SELECT `address.country`, SUM(loyalty_points) AS s, GROUP_CONCAT(`address.city`) AS g FROM customers WHERE `address.country` IS NULL GROUP BY `address.country`
SELECT COUNT(*) AS n, COUNT(1) AS o, COUNT(NULL) AS z, COUNT(DISTINCT NULL) AS dz, MIN(NULL) AS a, SUM(NULL) AS b, AVG(NULL) AS c FROM customers
SELECT GROUP_CONCAT(NULL) AS g, GROUP_CONCAT(`address.city`) IS NULL AS n FROM customers WHERE _id IN (4, 5)
SELECT COUNT(*) AS n, SUM(total) AS s FROM orders HAVING SUM(total) > 0
SELECT MAX(total) AS m FROM orders HAVING MAX(total) < 0
SELECT COUNT(*) AS n FROM orders WHERE FALSE HAVING COUNT(*) = 0
SELECT status, LENGTH(GROUP_CONCAT(DISTINCT `shipping.method` SEPARATOR ';')) AS m FROM orders GROUP BY status
SELECT category, GROUP_CONCAT(stock SEPARATOR '') AS s FROM products WHERE stock < 100 GROUP BY category
SELECT customer_id, GROUP_CONCAT(order_no SEPARATOR ', ') AS o FROM orders WHERE customer_id IN (3, 7) AND total > 1500 GROUP BY customer_id
SELECT YEAR(date) AS y, COUNT(*) AS n FROM orders GROUP BY 1 HAVING n > 30
SELECT status AS s, COUNT(*) AS n FROM orders GROUP BY s, `shipping.method` HAVING COUNT(*) > 8
SELECT customer_id DIV 10 AS bucket, COUNT(*) AS n, MIN(total) AS lo FROM orders GROUP BY customer_id DIV 10
SELECT status, `shipping.method` IS NULL AS unshipped, COUNT(*) AS n FROM orders GROUP BY 1, 2
ordered: SELECT status, COUNT(*) AS n FROM orders GROUP BY status ORDER BY 2 DESC, 1
ordered: SELECT YEAR(signup) AS y, COUNT(*) AS n FROM customers GROUP BY 1 ORDER BY 1 DESC
ordered: SELECT name AS category, category AS name FROM products ORDER BY name, category LIMIT 6
ordered: SELECT name, price AS stock FROM products ORDER BY stock DESC LIMIT 4
ordered: SELECT _id, -loyalty_points AS loyalty_points FROM customers WHERE loyalty_points IS NOT NULL ORDER BY loyalty_points, _id LIMIT 5
ordered: SELECT category, MAX(price) AS price FROM products GROUP BY category ORDER BY price DESC
ordered: SELECT status AS `shipping.method`, COUNT(*) AS n FROM orders GROUP BY status ORDER BY `shipping.method`
ordered: SELECT customer_id AS total, total AS customer_id FROM orders WHERE order_no < 20240000010 ORDER BY total, customer_id
SELECT status, MAX(total) AS total FROM orders GROUP BY status HAVING total > 2400
SELECT status, MAX(total) AS total FROM orders GROUP BY status HAVING total > 2400 AND status <> 'new'
SELECT category, COUNT(*) AS stock FROM products GROUP BY category HAVING stock > 8
SELECT category AS c, MIN(stock) AS s FROM products GROUP BY category HAVING c <> 'toys' AND s < 20
SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id HAVING customer_id < 5 AND n > 1
SELECT status, COUNT(*) AS status_n FROM orders GROUP BY status HAVING status = 'new'
SELECT vip, MIN(loyalty_points) AS lo, MAX(signup) AS last FROM customers GROUP BY vip HAVING MIN(loyalty_points) IS NOT NULL
SELECT SUM(DISTINCT customer_id) AS s, COUNT(DISTINCT `address.city`) AS c FROM orders JOIN customers ON customers._id = orders.customer_id
SELECT SUM(DISTINCT stock) AS s, AVG(DISTINCT stock) AS a FROM products WHERE stock < 0
SELECT status, SUM(DISTINCT `shipping.cost`) AS s, COUNT(*) AS n FROM orders WHERE `shipping.cost` IS NULL GROUP BY status
SELECT status, SUM(DISTINCT `shipping.cost`) + 1 AS s, SUM(DISTINCT total) AS t FROM orders GROUP BY status
SELECT status, SUM(total) AS s FROM orders GROUP BY status HAVING s BETWEEN 10000 AND 60000 OR status = 'new'
SELECT category, COUNT(*) AS n FROM products GROUP BY category HAVING SUM(stock) > 1500 AND AVG(price) < 120
SELECT MAX(LENGTH(name)) AS l, MIN(CHAR_LENGTH(email)) AS e, SUM(LENGTH(name) > 10) AS long_names FROM customers
SELECT CASE WHEN loyalty_points IS NULL THEN 'none' WHEN loyalty_points < 1000 THEN 'low' ELSE 'high' END AS tier, COUNT(*) AS n, MAX(loyalty_points) AS m FROM customers GROUP BY tier
SELECT customer_id, COUNT(DISTINCT DATE_FORMAT(date, '%Y-%m')) AS months FROM orders GROUP BY customer_id HAVING months > 4
SELECT status, SUM(CASE WHEN total > 1000 THEN CASE WHEN `shipping.method` = 'post' THEN 1 ELSE 2 END ELSE 0 END) AS score FROM orders GROUP BY status
SELECT status, MAX(IF(`shipping.method` IS NULL, total, NULL)) AS m, MIN(COALESCE(`shipping.cost`, 99)) AS c FROM orders GROUP BY status
SELECT MAX(CONCAT(status, '-', customer_id)) AS m, MIN(DATE(date)) AS d FROM orders
SELECT COUNT(DISTINCT `address.city`) AS c, COUNT(DISTINCT vip) AS v FROM customers

# ---- subqueries: LIMIT inside, correlated in SELECT, WHERE and HAVING, nested derived tables ----
SELECT name FROM customers WHERE _id IN (SELECT customer_id FROM (SELECT customer_id FROM orders ORDER BY total DESC, order_no LIMIT 5) t)
SELECT t.category, t.n FROM (SELECT category, COUNT(*) AS n FROM products GROUP BY category ORDER BY n DESC, category LIMIT 3 OFFSET 1) t
SELECT t.s, t.m FROM (SELECT status AS s, MAX(total) AS m FROM orders GROUP BY status ORDER BY m DESC LIMIT 2) t
SELECT name FROM customers WHERE _id = (SELECT customer_id FROM orders ORDER BY total DESC, order_no LIMIT 1)
SELECT name FROM customers WHERE _id = (SELECT customer_id FROM orders ORDER BY total DESC, order_no LIMIT 1 OFFSET 2)
SELECT COUNT(*) AS n FROM customers c WHERE EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id LIMIT 1)
SELECT c.name, o.n FROM customers c JOIN (SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id ORDER BY n DESC, customer_id LIMIT 3) o ON o.customer_id = c._id
SELECT COUNT(*) AS n FROM (SELECT * FROM (SELECT _id, total FROM orders WHERE total > 1000) a WHERE a.total < 2000) b
SELECT x.s, x.n FROM (SELECT y.s, COUNT(*) AS n FROM (SELECT status AS s FROM orders WHERE customer_id < 20) y GROUP BY y.s) x WHERE x.n > 2
SELECT u.k, COUNT(*) AS n FROM (SELECT t.k FROM (SELECT z.k FROM (SELECT customer_id % 4 AS k FROM orders) z) t) u GROUP BY u.k
SELECT a.n, b.n AS m FROM (SELECT COUNT(*) AS n FROM orders) a, (SELECT COUNT(*) AS n FROM customers) b
SELECT name, (SELECT o.order_no FROM orders o WHERE o.customer_id = c._id ORDER BY o.total DESC, o.order_no LIMIT 1) AS top FROM customers c WHERE c._id < 8
SELECT name, (SELECT MIN(o.date) FROM orders o WHERE o.customer_id = c._id AND o.status = 'new') AS first_new FROM customers c WHERE c._id < 12
SELECT c.name, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) - (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id AND o.status = 'new') AS old FROM customers c WHERE c._id < 8
SELECT c._id, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id AND o.total > c.loyalty_points) AS n FROM customers c WHERE c._id < 10
SELECT c._id, (SELECT GROUP_CONCAT(o.status ORDER BY o.order_no) FROM orders o WHERE o.customer_id = c._id AND o.total > 2000) AS s FROM customers c WHERE c._id < 10
SELECT _id, (SELECT MAX(p.phones_idx) FROM customers_phones p WHERE p._id = c._id) IS NULL AS none FROM customers c WHERE _id < 10
SELECT (SELECT 1) IS NULL AS a, (SELECT NULL) IS NULL AS b, (SELECT 0) IS NOT TRUE AS c, (SELECT MAX(total) FROM orders WHERE total < 0) IS NULL AS d
SELECT c.name FROM customers c WHERE (SELECT MAX(o.total) FROM orders o WHERE o.customer_id = c._id) IS NULL
SELECT c.name FROM customers c WHERE c.loyalty_points > (SELECT AVG(o.total) FROM orders o WHERE o.customer_id = c._id) AND c._id < 20
SELECT c.name FROM customers c WHERE 2 < (SELECT COUNT(DISTINCT o.status) FROM orders o WHERE o.customer_id = c._id) AND c._id < 20
SELECT p.name FROM products p WHERE p.price > ALL (SELECT q.price FROM products q WHERE q.category = p.category AND q._id <> p._id)
SELECT name FROM products WHERE _id IN (SELECT `items.product_id` FROM orders_items GROUP BY `items.product_id` HAVING SUM(`items.qty`) > 40)
SELECT name FROM products WHERE (category, stock) IN (SELECT category, MAX(stock) FROM products GROUP BY category)
SELECT customer_id, COUNT(*) AS n FROM orders o GROUP BY customer_id HAVING COUNT(*) > (SELECT COUNT(*) FROM orders o2 WHERE o2.customer_id = 13)
SELECT status FROM orders o GROUP BY status HAVING MAX(total) > (SELECT AVG(total) * 2 FROM orders o2 WHERE o2.status = o.status)
SELECT _id, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS k, EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.total > 1000) AS e FROM customers c WHERE _id IN (1, 3, 32)
SELECT _id, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS k, (SELECT MAX(o.total) FROM orders o WHERE o.customer_id = c._id) AS m FROM customers c WHERE _id < 12
SELECT _id, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS k FROM customers c WHERE _id < 20 AND EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.total > 1000)
SELECT customer_id, COUNT(*) AS n FROM orders o GROUP BY customer_id HAVING customer_id < 20 AND COUNT(*) = (SELECT COUNT(*) FROM orders p WHERE p.customer_id = o.customer_id AND p.total > 100)
SELECT _id, (SELECT o.order_no FROM orders o WHERE o.customer_id = c._id ORDER BY o.total DESC, o.order_no LIMIT 1) + 0 * LENGTH(MD5(name)) AS top FROM customers c WHERE _id < 12
SELECT _id FROM customers c WHERE _id < 20 AND ((SELECT o.total FROM orders o WHERE o.customer_id = c._id ORDER BY o.total DESC, o.order_no LIMIT 1) > 1000 OR MD5(name) = 'x')

# ---- joins on expressions, USING and three-table outer joins ----
SELECT c.name, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id + 0 AND YEAR(o.date) = YEAR(c.signup) WHERE c._id < 20
SELECT c.name, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id AND o.total > 2 * c.loyalty_points
SELECT c._id, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id AND MONTH(o.date) = MONTH(c.signup) WHERE c._id < 15
SELECT c.name, o.order_no FROM customers c JOIN orders o ON c._id = o.customer_id AND DATE(o.date) > DATE(c.signup) + INTERVAL 4 YEAR WHERE c._id < 10
SELECT a.name, b.name FROM products a JOIN products b ON LEFT(a.name, 4) = LEFT(b.name, 4) AND a._id < b._id WHERE a.category = 'toys'
SELECT c.name, o.order_no FROM customers c JOIN orders o ON c._id = o.customer_id AND (o.status = 'new' OR c.vip) WHERE c._id < 10
SELECT c._id, phones FROM customers c JOIN customers_phones USING (_id) WHERE c._id < 4 AND phones_idx = 0
SELECT c.name, o.order_no, p.phones FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total > 2000 LEFT JOIN customers_phones p ON p._id = c._id AND p.phones_idx = 0 WHERE c._id < 15
SELECT c._id, o.order_no, oi.items_idx FROM customers c LEFT JOIN orders o ON o.customer_id = c._id LEFT JOIN orders_items oi ON oi._id = o._id AND oi.`items.qty` = 5 WHERE c._id < 6
SELECT c.name, o.order_no FROM orders o RIGHT JOIN customers c ON c._id = o.customer_id AND o.status = 'cancelled' LEFT JOIN customers_phones p ON p._id = c._id WHERE c._id < 8 AND p.phones_idx IS NULL
SELECT p.name, oi.`items.qty` FROM products p LEFT JOIN orders_items oi ON oi.`items.product_id` = p._id AND oi.`items.qty` > 4 LEFT JOIN orders o ON o._id = oi._id AND o.status = 'new' WHERE p.category = 'toys'
SELECT p.name, SUM(oi.`items.qty`) AS q FROM products p LEFT JOIN orders_items oi ON oi.`items.product_id` = p._id LEFT JOIN orders o ON o._id = oi._id AND o.status = 'new' GROUP BY p._id, p.name HAVING q > 30
SELECT c.name, COUNT(DISTINCT o._id) AS orders, COUNT(DISTINCT p.phones) AS phones FROM customers c LEFT JOIN orders o ON o.customer_id = c._id LEFT JOIN customers_phones p ON p._id = c._id WHERE c._id < 10 GROUP BY c._id, c.name
SELECT c.name, t.n FROM customers c LEFT JOIN (SELECT customer_id, COUNT(*) AS n FROM orders WHERE status = 'new' GROUP BY customer_id) t ON t.customer_id = c._id WHERE c._id < 10 AND t.n IS NULL

# ---- equality joins keyed in memory: number types mixed, texts under the collation, NULL keys, the smaller side held ----
SELECT c.name, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id * 1.0 WHERE c._id < 6
SELECT c.name, o.order_no FROM customers c JOIN orders o ON o.customer_id + 0e0 = c._id WHERE c._id < 6
SELECT c.name, o.order_no FROM customers c JOIN orders o ON CAST(o.customer_id AS DECIMAL(10, 2)) = c._id WHERE o.total > 2500
SELECT c.name, o.order_no FROM customers c JOIN orders o ON CONCAT(c._id) = o.customer_id WHERE c._id < 5
SELECT a.name, b.name FROM customers a JOIN customers b ON UPPER(a.name) = LOWER(b.name) WHERE a._id < 12
SELECT a.order_no, b.status FROM orders a JOIN orders b ON UPPER(a.status) = b.status AND b._id = a._id + 1 WHERE a._id < 40
SELECT c.name, d.name FROM customers c LEFT JOIN customers d ON d.`address.city` = c.`address.city` AND d._id <> c._id WHERE c._id < 25
SELECT c.name, d.name FROM customers c RIGHT JOIN customers d ON d.`address.city` = c.`address.city` AND c._id < d._id WHERE d._id < 25
SELECT o.order_no, c.name FROM orders o RIGHT JOIN customers c ON o.customer_id = c._id AND o.total > 2900
SELECT c.name, o.order_no FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.customer_id = c.loyalty_points % 7
SELECT c.name, COUNT(o._id) AS n FROM orders o RIGHT JOIN customers c ON o.customer_id = c._id AND o.status = 'delivered' AND o.total > c.loyalty_points GROUP BY c._id, c.name
SELECT p.name, COUNT(*) AS n FROM orders_items oi JOIN products p ON p._id = oi.`items.product_id` JOIN orders o ON o._id = oi._id AND o.customer_id = p.stock % 50 GROUP BY p._id, p.name
SELECT COUNT(DISTINCT IF(_id % 2 = 0, UPPER(status), status)) AS n, COUNT(DISTINCT IF(_id % 2 = 0, customer_id, customer_id + 0.0)) AS c FROM orders
SELECT customer_id, COUNT(DISTINCT IF(_id % 3 = 0, total, CAST(total AS DECIMAL(12, 2)))) AS t FROM orders GROUP BY customer_id

# ---- UNION ALL of mixed types ----
SELECT signup AS d FROM customers WHERE _id < 3 UNION ALL SELECT date FROM orders WHERE order_no < 20240000003
SELECT vip AS v FROM customers WHERE _id < 3 UNION ALL SELECT loyalty_points FROM customers WHERE _id < 3
SELECT total AS t FROM orders WHERE order_no < 20240000003 UNION ALL SELECT customer_id FROM orders WHERE order_no < 20240000003
SELECT order_no AS n FROM orders WHERE order_no < 20240000003 UNION ALL SELECT price FROM products WHERE _id = 'P-0001'
SELECT NULL AS a, 1 AS b UNION ALL SELECT 'x', NULL UNION ALL SELECT 2.5, 'y'
SELECT 1 AS a UNION SELECT 1.0 UNION SELECT '1'
SELECT DATE(date) AS d FROM orders WHERE order_no < 20240000003 UNION ALL SELECT '2024-01-01'
SELECT _id AS v FROM customers WHERE _id < 3 UNION ALL SELECT 'z' UNION ALL SELECT NULL
SELECT total AS v FROM orders WHERE order_no = 20240000001 UNION SELECT 808.7
SELECT DATE(signup) AS d FROM customers WHERE _id = 1 UNION SELECT DATE('2021-01-08')
SELECT status AS s, COUNT(*) AS n FROM orders GROUP BY status UNION ALL SELECT 'all', COUNT(*) FROM orders
SELECT x.k, x.n FROM (SELECT status AS k, COUNT(*) AS n FROM orders GROUP BY status UNION ALL SELECT category, COUNT(*) FROM products GROUP BY category) x WHERE x.n > 10
SELECT status AS s FROM orders UNION DISTINCT SELECT 'new' UNION ALL SELECT 'x'
SELECT d.x AS x, COUNT(*) AS n FROM (SELECT -(total > 1000) AS x FROM orders) d GROUP BY d.x
SELECT -1 AS a FROM customers UNION DISTINCT (SELECT -(vip) FROM customers)
SELECT 'a' AS c, d.k AS n FROM (SELECT 5 AS k) AS d UNION DISTINCT SELECT 'a', e.j FROM (SELECT 1 AS j) AS e
SELECT TRUE AS b, 'a' AS c, d.k AS n FROM (SELECT DATE '2024-02-29' AS k) AS d UNION DISTINCT SELECT TRUE, 'a', NULL FROM (SELECT 1 AS j) AS e
ordered: SELECT vip AS a FROM customers UNION ALL SELECT loyalty_points FROM customers ORDER BY a DESC LIMIT 3
SELECT MAX(d.a) AS m, MIN(d.a) AS l FROM (SELECT vip AS a FROM customers UNION ALL SELECT 2 FROM customers WHERE _id = 1) d
SELECT COUNT(*) AS n FROM orders WHERE COALESCE(total < 10.0, 0) < 1.25
SELECT COUNT(*) AS n FROM (SELECT IF(total > 0, total < 1000, 0) AS c FROM orders) d WHERE d.c < 1.25
ordered: SELECT order_no, IFNULL(total > 2000, 5) AS f FROM orders ORDER BY f DESC, order_no LIMIT 4
ordered: WITH w AS (SELECT _id FROM customers WHERE _id < 3) SELECT _id AS a FROM customers WHERE _id > 58 UNION ALL (SELECT _id FROM w) ORDER BY a DESC LIMIT 3
WITH w AS (SELECT _id FROM customers WHERE _id < 3) SELECT COUNT(*) AS n FROM customers UNION ALL (SELECT _id FROM w ORDER BY _id LIMIT 1) LIMIT 5
SELECT order_no, date AS a FROM orders WHERE order_no < 20240000004 UNION ALL SELECT order_no, customer_id FROM orders WHERE order_no < 20240000003 UNION ALL SELECT 1, TRUE
ordered: SELECT 7 AS a UNION SELECT DATE(date) FROM orders WHERE order_no < 20240000004 UNION SELECT 2.5 ORDER BY 1

# ---- conversions, conditionals and functions in WHERE (pushed down as filters) ----
SELECT order_no FROM orders WHERE CAST(total AS SIGNED) = 809
SELECT order_no FROM orders WHERE CAST(date AS DATE) = '2024-02-28'
SELECT order_no FROM orders WHERE CAST(customer_id AS CHAR) = '54'
SELECT _id FROM customers WHERE CONCAT(loyalty_points, '') LIKE '4%'
SELECT _id FROM customers WHERE IFNULL(loyalty_points, 0) < 500
SELECT _id FROM customers WHERE COALESCE(`address.city`, 'x') = 'x'
SELECT _id FROM customers WHERE NULLIF(vip, 0) IS NULL AND _id < 10
SELECT _id FROM customers WHERE IF(vip, loyalty_points, 0) > 4000
SELECT _id FROM customers WHERE CASE WHEN vip THEN 'a' ELSE 'b' END = 'a'
SELECT order_no FROM orders WHERE total % 100 < 1
SELECT order_no FROM orders WHERE MOD(customer_id, 10) = 0 AND total > 2000
SELECT order_no FROM orders WHERE total DIV 1000 = 2
SELECT order_no FROM orders WHERE -total > -100
SELECT order_no FROM orders WHERE ABS(total - 1000) < 20
SELECT order_no FROM orders WHERE ROUND(total) = 809
SELECT order_no FROM orders WHERE DATEDIFF('2024-12-31', date) < 10
SELECT order_no FROM orders WHERE TIMESTAMPDIFF(DAY, date, '2025-01-01') BETWEEN 0 AND 5
SELECT order_no FROM orders WHERE DATE_ADD(date, INTERVAL 1 YEAR) > '2025-12-25'
SELECT order_no FROM orders WHERE DATE_SUB(date, INTERVAL 26 MONTH) < '2021-01-15'
SELECT order_no FROM orders WHERE LAST_DAY(date) = DATE(date)
SELECT order_no FROM orders WHERE DAYOFWEEK(date) = 1 AND YEAR(date) = 2024 AND MONTH(date) = 3
SELECT _id FROM customers WHERE LENGTH(`address.city`) = 4
SELECT _id FROM customers WHERE LOCATE('a', name) = 2
SELECT _id FROM customers WHERE SUBSTRING_INDEX(email, '@', 1) LIKE '%3'
SELECT _id FROM customers WHERE LPAD(_id, 3, '0') = '007'
SELECT _id FROM customers WHERE REVERSE(name) LIKE 'a%'
SELECT _id FROM customers WHERE TRIM(LEADING 'H' FROM name) LIKE 'ana%'
SELECT _id FROM customers WHERE UPPER(`address.country`) = 'PE' OR LOWER(name) = 'bo rossi'
SELECT _id FROM customers WHERE name = 'Bo Rossi' = TRUE
SELECT _id FROM customers WHERE (loyalty_points > 4000) = vip
SELECT _id FROM customers WHERE vip IN (TRUE, NULL)
SELECT _id FROM customers WHERE loyalty_points NOT IN (SELECT stock FROM products)
SELECT order_no FROM orders WHERE customer_id IN (SELECT _id FROM customers WHERE vip) AND total > 2200

# ---- GROUP BY and ORDER BY by position, alias and aggregate; paged derived tables ----
SELECT category AS name, COUNT(*) AS n FROM products GROUP BY name
SELECT LEFT(category, 1) AS category, COUNT(*) AS n FROM products GROUP BY category
ordered: SELECT LEFT(category, 1) AS category, name FROM products ORDER BY category, name LIMIT 5
ordered: SELECT name, price * stock AS v FROM products ORDER BY 2 DESC LIMIT 3
ordered: SELECT category, SUM(stock) AS s FROM products GROUP BY 1 ORDER BY 2 DESC, 1 LIMIT 4
ordered: SELECT status, COUNT(*) AS n FROM orders GROUP BY status ORDER BY COUNT(*) DESC, status
ordered: SELECT `shipping.method` AS m, AVG(total) AS a FROM orders GROUP BY m ORDER BY a DESC
ordered: SELECT _id, name FROM customers ORDER BY vip DESC, loyalty_points DESC, _id LIMIT 5 OFFSET 5
ordered: SELECT customer_id, MAX(date) AS last FROM orders GROUP BY customer_id ORDER BY last DESC, customer_id LIMIT 5
SELECT COUNT(*) AS n FROM (SELECT customer_id FROM orders GROUP BY customer_id HAVING COUNT(*) > 2 ORDER BY customer_id LIMIT 10 OFFSET 5) t
SELECT MIN(x.t) AS lo, MAX(x.t) AS hi FROM (SELECT total AS t FROM orders ORDER BY total LIMIT 5 OFFSET 10) x
SELECT p.category, (SELECT MAX(q.price) FROM products q WHERE q.category = p.category) AS top FROM products p GROUP BY p.category
SELECT status, (SELECT COUNT(*) FROM orders o2 WHERE o2.status = o.status AND o2.total > 2000) AS big FROM orders o GROUP BY status

# ---- report-style expressions: period keys, ratios, bands, e-mail parts ----
SELECT order_no, CONCAT(YEAR(date), '-', LPAD(MONTH(date), 2, '0')) AS ym FROM orders WHERE order_no < 20240000006
SELECT order_no, CONCAT('Q', QUARTER(date), ' ', YEAR(date)) AS q FROM orders WHERE order_no < 20240000006
SELECT order_no, DATE_FORMAT(DATE_ADD(date, INTERVAL 1 MONTH), '%Y-%m-01') AS next_month FROM orders WHERE order_no < 20240000006
SELECT order_no, STR_TO_DATE(DATE_FORMAT(date, '%Y-%m-01'), '%Y-%m-%d') AS m FROM orders WHERE order_no < 20240000006
SELECT order_no, DATE_SUB(DATE(date), INTERVAL DAYOFMONTH(date) - 1 DAY) AS first FROM orders WHERE order_no < 20240000006
SELECT order_no, DATE_ADD(DATE(date), INTERVAL 1 - DAYOFWEEK(date) DAY) AS week_start FROM orders WHERE order_no < 20240000006
SELECT order_no, TIMESTAMPDIFF(MONTH, date, DATE_ADD(date, INTERVAL 1 MONTH)) AS one FROM orders WHERE order_no < 20240000010
SELECT order_no, FLOOR(total / 100) * 100 AS b, CEIL(total / 100) AS c, ROUND(total / 3, 2) AS r FROM orders WHERE order_no < 20240000006
SELECT customer_id, ROUND(SUM(total) / COUNT(*), 2) AS avg_order, ROUND(100 * SUM(status = 'cancelled') / COUNT(*), 1) AS pct FROM orders GROUP BY customer_id HAVING customer_id < 6
SELECT status, ROUND(MAX(total) - MIN(total), 2) AS spread, COUNT(DISTINCT customer_id) AS c FROM orders GROUP BY status
SELECT name, CASE WHEN stock IS NULL THEN 'unknown' WHEN stock = 0 THEN 'out' WHEN stock < 50 THEN 'low' ELSE 'ok' END AS s FROM products
SELECT YEAR(date) AS y, SUM(CASE WHEN MONTH(date) <= 6 THEN total ELSE 0 END) AS h1, SUM(CASE WHEN MONTH(date) > 6 THEN total ELSE 0 END) AS h2 FROM orders GROUP BY YEAR(date)
SELECT c.`address.country` AS k, COUNT(DISTINCT c._id) AS customers, COUNT(o._id) AS orders FROM customers c LEFT JOIN orders o ON o.customer_id = c._id GROUP BY c.`address.country`
SELECT IFNULL(c.`address.country`, 'unknown') AS k, ROUND(SUM(o.total), 2) AS s FROM orders o LEFT JOIN customers c ON c._id = o.customer_id GROUP BY IFNULL(c.`address.country`, 'unknown')
SELECT LEFT(email, LOCATE('@', email) - 1) AS u, RIGHT(email, LENGTH(email) - LOCATE('@', email)) AS d FROM customers WHERE _id < 5
SELECT name, SUBSTRING(name, 1, LOCATE(' ', name)) AS first, TRIM(SUBSTRING(name, LOCATE(' ', name))) AS rest FROM customers WHERE _id < 5

# ---- BI and reporting shapes: period keys, bands, shares of a total, top-N per group, quoted derived tables ----
ordered: SELECT DATE_FORMAT(date, '%Y-%m-01') AS m, COUNT(*) AS n, ROUND(SUM(total), 2) AS s FROM orders GROUP BY DATE_FORMAT(date, '%Y-%m-01') ORDER BY m
ordered: SELECT DATE_FORMAT(signup, '%Y') AS y, COUNT(*) AS n FROM customers GROUP BY 1 ORDER BY 1
ordered: SELECT YEAR(date) AS y, QUARTER(date) AS q, COUNT(*) AS n FROM orders GROUP BY YEAR(date), QUARTER(date) ORDER BY y, q
ordered: SELECT EXTRACT(YEAR FROM date) AS y, EXTRACT(MONTH FROM date) AS m, COUNT(*) AS n FROM orders GROUP BY EXTRACT(YEAR FROM date), EXTRACT(MONTH FROM date) ORDER BY y, m
ordered: SELECT DAYOFWEEK(date) AS d, COUNT(*) AS n, ROUND(AVG(total), 2) AS a FROM orders GROUP BY DAYOFWEEK(date) ORDER BY d
ordered: SELECT WEEK(date) AS w, COUNT(*) AS n FROM orders GROUP BY WEEK(date) ORDER BY w
ordered: SELECT DATE(date) AS d, COUNT(*) AS n FROM orders GROUP BY DATE(date) ORDER BY d LIMIT 10
ordered: SELECT DATE(signup) AS d, COUNT(*) AS n FROM customers GROUP BY DATE(signup) ORDER BY d DESC LIMIT 5
SELECT EXTRACT(YEAR_MONTH FROM date) AS ym, COUNT(*) AS n FROM orders GROUP BY EXTRACT(YEAR_MONTH FROM date)
SELECT EXTRACT(DAY FROM date) AS d, EXTRACT(HOUR FROM date) AS h FROM orders WHERE order_no < 20240000010
SELECT FLOOR(loyalty_points / 1000) * 1000 AS b, COUNT(*) AS n FROM customers GROUP BY FLOOR(loyalty_points / 1000) * 1000
SELECT CASE WHEN total < 100 THEN 'a: <100' WHEN total < 500 THEN 'b: 100-500' WHEN total < 1000 THEN 'c: 500-1000' ELSE 'd: 1000+' END AS band, COUNT(*) AS n, ROUND(SUM(total), 2) AS s FROM orders GROUP BY 1
SELECT FLOOR(`items.qty` / 2) * 2 AS b, COUNT(*) AS n FROM orders_items GROUP BY FLOOR(`items.qty` / 2) * 2
SELECT COUNT(DISTINCT customer_id) AS c, COUNT(DISTINCT status) AS s, COUNT(DISTINCT DATE(date)) AS d FROM orders
SELECT COUNT(DISTINCT `items.product_id`) AS p, COUNT(DISTINCT _id) AS o FROM orders_items
SELECT COUNT(DISTINCT tags) AS t, COUNT(DISTINCT _id) AS p FROM products_tags
SELECT COUNT(DISTINCT phones) AS p, COUNT(phones) AS c, COUNT(*) AS n FROM customers_phones
SELECT ROUND(AVG(`items.qty` * `items.unit_price`), 2) AS a, ROUND(SUM(`items.qty` * `items.unit_price` * (1 - COALESCE(`items.discount`, 0))), 1) AS s FROM orders_items
SELECT `items.product_id`, ROUND(SUM(`items.qty` * `items.unit_price`), 2) AS revenue FROM orders_items GROUP BY `items.product_id`
SELECT status, COUNT(*) AS n, ROUND(100 * COUNT(*) / (SELECT COUNT(*) FROM orders), 2) AS pct FROM orders GROUP BY status
SELECT o.status, ROUND(100 * SUM(o.total) / t.s, 2) AS pct FROM orders o CROSS JOIN (SELECT SUM(total) AS s FROM orders) t GROUP BY o.status, t.s
SELECT category, ROUND(COUNT(*) * 100.0 / (SELECT COUNT(*) FROM products), 1) AS pct FROM products GROUP BY category
SELECT tags, COUNT(*) AS n, ROUND(COUNT(*) / (SELECT COUNT(*) FROM products_tags), 4) AS share FROM products_tags GROUP BY tags
SELECT p.category, p.name, p.price FROM products p JOIN (SELECT category, MAX(price) AS mx FROM products GROUP BY category) m ON m.category = p.category AND m.mx = p.price
SELECT o.customer_id, o.order_no, o.total FROM orders o JOIN (SELECT customer_id, MAX(total) AS mx FROM orders GROUP BY customer_id) m ON m.customer_id = o.customer_id AND o.total = m.mx WHERE o.customer_id < 20
SELECT oi._id, oi.`items.product_id`, oi.`items.qty` FROM orders_items oi JOIN (SELECT _id, MAX(`items.qty`) AS mq FROM orders_items GROUP BY _id) m ON m._id = oi._id AND m.mq = oi.`items.qty`
SELECT `t`.`status`, `t`.`n` FROM (SELECT `s`.`status`, COUNT(*) AS `n` FROM (SELECT `status`, `total` FROM `orders` WHERE `total` > 100) `s` GROUP BY `s`.`status`) `t`
SELECT `Custom SQL Query`.`country` AS `country`, SUM(`Custom SQL Query`.`pts`) AS `sum:pts:ok` FROM (SELECT `address.country` AS `country`, loyalty_points AS `pts` FROM customers) `Custom SQL Query` GROUP BY 1
SELECT `x`.`c` FROM (SELECT `y`.`c` FROM (SELECT category AS `c` FROM products) `y` GROUP BY `y`.`c`) `x`
SELECT CAST(total AS DECIMAL(10,2)) AS d, CAST(total AS SIGNED) AS i, CAST(total AS CHAR) AS c FROM orders WHERE order_no < 20240000010
SELECT CAST(date AS DATE) AS d, CAST(signup AS DATE) AS s FROM orders o JOIN customers c ON c._id = o.customer_id WHERE order_no < 20240000010
SELECT CAST(loyalty_points AS CHAR) AS c, CAST(loyalty_points AS DECIMAL(12,1)) AS d FROM customers WHERE _id < 6
SELECT CAST(`items.unit_price` AS DECIMAL(10,1)) AS d, CAST(`items.qty` AS CHAR) AS q FROM orders_items WHERE items_idx = 0 AND _id < '65a1b2c3d4e5f6a700000008'
SELECT CAST(SUM(total) AS DECIMAL(14,2)) AS s, CAST(AVG(total) AS SIGNED) AS a FROM orders GROUP BY status
SELECT COALESCE(`shipping.method`, 'n/a') AS m, COALESCE(`shipping.cost`, 0) AS c FROM orders WHERE order_no < 20240000020
SELECT COALESCE(`items.discount`, 0) AS d, COUNT(*) AS n FROM orders_items GROUP BY COALESCE(`items.discount`, 0)
SELECT COALESCE(phones, '(none)') AS p FROM customers_phones WHERE _id < 10
SELECT COALESCE(stock, -1) AS s, name FROM products
SELECT COUNT(*) AS n FROM orders WHERE date >= '2024-01-01' - INTERVAL 6 MONTH AND date < '2024-01-01'
SELECT COUNT(*) AS n FROM orders WHERE date BETWEEN DATE_SUB('2024-06-30', INTERVAL 90 DAY) AND '2024-06-30'
SELECT COUNT(*) AS n FROM orders WHERE date >= DATE_ADD('2023-01-01', INTERVAL 1 YEAR)
SELECT COUNT(*) AS n FROM customers WHERE signup < DATE_SUB('2023-01-01', INTERVAL 2 YEAR)
SELECT order_no FROM orders WHERE date > TIMESTAMP('2024-03-01') - INTERVAL 1 WEEK AND date < TIMESTAMP('2024-03-01')
ordered: SELECT customer_id, SUM(total) AS s FROM orders GROUP BY customer_id ORDER BY s DESC LIMIT 5
ordered: SELECT `items.product_id` AS p, SUM(`items.qty`) AS q FROM orders_items GROUP BY `items.product_id` ORDER BY q DESC, p LIMIT 5
ordered: SELECT tags, COUNT(*) AS n FROM products_tags GROUP BY tags ORDER BY n DESC, tags LIMIT 3
ordered: SELECT _id, COUNT(phones) AS n FROM customers_phones GROUP BY _id ORDER BY n DESC, _id LIMIT 5
SELECT customer_id, COUNT(*) AS n, SUM(total) AS s FROM orders GROUP BY customer_id HAVING COUNT(*) >= 2 AND SUM(total) > 1000 AND MAX(total) < 5000
SELECT category, COUNT(*) AS n FROM products GROUP BY category HAVING AVG(price) > 50 AND MIN(stock) >= 0
SELECT _id FROM orders_items GROUP BY _id HAVING COUNT(*) > 1 AND SUM(`items.qty`) > 5
SELECT c.`address.country`, YEAR(o.date) AS y, COUNT(*) AS n FROM orders o JOIN customers c ON c._id = o.customer_id GROUP BY c.`address.country`, YEAR(o.date)
SELECT CONCAT(c.`address.country`, '/', o.status) AS k, COUNT(*) AS n FROM orders o JOIN customers c ON c._id = o.customer_id GROUP BY CONCAT(c.`address.country`, '/', o.status)
SELECT p.category, YEAR(o.date) AS y, ROUND(SUM(oi.`items.qty` * oi.`items.unit_price`), 2) AS r FROM orders_items oi JOIN products p ON p._id = oi.`items.product_id` JOIN orders o ON o._id = oi._id GROUP BY p.category, YEAR(o.date)
SELECT DISTINCT YEAR(date) AS y FROM orders
SELECT DISTINCT DATE_FORMAT(date, '%Y-%m') AS ym FROM orders
SELECT DISTINCT UPPER(category) AS c FROM products
SELECT DISTINCT LOWER(tags) AS t FROM products_tags
SELECT DISTINCT LEFT(phones, 3) AS p FROM customers_phones
SELECT DISTINCT COALESCE(`address.country`, 'unknown') AS c FROM customers
SELECT DISTINCT `items.qty` > 2 AS big FROM orders_items
SELECT p.category, COUNT(*) AS n, ROUND(100 * COUNT(*) / (SELECT COUNT(*) FROM orders_items), 1) AS pct FROM orders_items oi JOIN products p ON p._id = oi.`items.product_id` GROUP BY p.category
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT `address.country`, COUNT(*) AS n, COUNT(*) * 100 / (SELECT COUNT(*) FROM customers) AS pct, SUM(loyalty_points) AS pts FROM customers GROUP BY `address.country`
SELECT status, SUM(total) AS s, SUM(total) / (SELECT SUM(total) FROM orders) AS share, MAX(total) AS m FROM orders GROUP BY status
SELECT tags, COUNT(*) AS n, COUNT(*) - (SELECT MIN(tags_idx) FROM products_tags) AS d FROM products_tags GROUP BY tags
SELECT status, COUNT(*) AS cnt, COUNT(*) AS cnt2, AVG(total) AS a FROM orders GROUP BY status
SELECT status, COUNT(*) AS n, COUNT(*) + (SELECT 1) AS n1 FROM orders GROUP BY status
SELECT status, MAX(total) AS m, MAX(total) - (SELECT AVG(total) FROM orders) AS above FROM orders GROUP BY status
SELECT customer_id, SUM(total) AS s, (SELECT COUNT(*) FROM customers) AS c, SUM(total) / (SELECT COUNT(*) FROM customers) AS per FROM orders WHERE customer_id < 8 GROUP BY customer_id
SELECT name, price, price / (SELECT MAX(price) FROM products) AS rel, price AS p2 FROM products WHERE stock > 300
SELECT _id, phones, phones AS p, (SELECT COUNT(*) FROM customers_phones) AS n FROM customers_phones WHERE _id < 4
SELECT o.status, o.total, o.total AS t2, o.total / (SELECT MAX(total) FROM orders) AS r FROM orders o WHERE order_no < 20240000006
ordered: SELECT DATE_FORMAT(o.date, '%Y') AS y, c.`address.country` AS k, COUNT(*) AS n FROM orders o JOIN customers c ON c._id = o.customer_id GROUP BY 1, 2 ORDER BY 1, 2
SELECT YEAR(date) AS y, MONTH(date) AS m, DAYOFMONTH(date) AS d, DAYNAME(date) AS dn, MONTHNAME(date) AS mn FROM orders WHERE order_no < 20240000008
ordered: SELECT DAYNAME(date) AS d, COUNT(*) AS n FROM orders GROUP BY DAYNAME(date), DAYOFWEEK(date) ORDER BY DAYOFWEEK(date)
ordered: SELECT MONTHNAME(signup) AS m, COUNT(*) AS n FROM customers GROUP BY MONTHNAME(signup), MONTH(signup) ORDER BY MONTH(signup)
SELECT CONCAT(YEAR(date), '-Q', QUARTER(date)) AS q, COUNT(DISTINCT customer_id) AS c FROM orders GROUP BY CONCAT(YEAR(date), '-Q', QUARTER(date))
SELECT DATE_FORMAT(date, '%x-W%v') AS w, COUNT(*) AS n FROM orders GROUP BY DATE_FORMAT(date, '%x-W%v')
SELECT DATE_FORMAT(date, '%Y-%m-%d %H:00:00') AS h, COUNT(*) AS n FROM orders GROUP BY 1
SELECT HOUR(date) AS h, COUNT(*) AS n FROM orders GROUP BY HOUR(date)
SELECT DATE(date) AS d, SUM(total) AS s FROM orders WHERE date >= '2024-03-01' AND date < '2024-03-01' + INTERVAL 1 MONTH GROUP BY DATE(date)
SELECT COUNT(*) AS n FROM orders WHERE DATE(date) BETWEEN '2024-01-01' AND '2024-01-31'
SELECT COUNT(*) AS n FROM orders WHERE YEAR(date) = 2024 AND MONTH(date) IN (1, 2, 3)
SELECT COUNT(*) AS n FROM orders WHERE date >= DATE_SUB(DATE('2024-12-31'), INTERVAL 30 DAY)
SELECT COUNT(*) AS n FROM customers WHERE signup >= '2022-01-01' + INTERVAL -1 YEAR
SELECT o.order_no FROM orders o JOIN customers c ON c._id = o.customer_id WHERE o.date < c.signup + INTERVAL 1 YEAR AND o.order_no < 20240000040
SELECT DATEDIFF(o.date, c.signup) AS d FROM orders o JOIN customers c ON c._id = o.customer_id WHERE o.order_no < 20240000010
SELECT FLOOR(DATEDIFF(o.date, c.signup) / 365) AS years, COUNT(*) AS n FROM orders o JOIN customers c ON c._id = o.customer_id GROUP BY FLOOR(DATEDIFF(o.date, c.signup) / 365)
SELECT CASE WHEN price < 20 THEN 'cheap' WHEN price BETWEEN 20 AND 100 THEN 'mid' ELSE 'premium' END AS tier, COUNT(*) AS n, ROUND(AVG(stock), 1) AS s FROM products GROUP BY CASE WHEN price < 20 THEN 'cheap' WHEN price BETWEEN 20 AND 100 THEN 'mid' ELSE 'premium' END
SELECT CASE `items.qty` WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END AS q, COUNT(*) AS n FROM orders_items GROUP BY 1
SELECT CASE WHEN tags_idx = 0 THEN 'first' ELSE 'other' END AS pos, COUNT(DISTINCT tags) AS t FROM products_tags GROUP BY 1
SELECT CASE WHEN phones IS NULL THEN 'none' WHEN phones LIKE '+1%' THEN 'us' ELSE 'other' END AS k, COUNT(*) AS n FROM customers_phones GROUP BY 1
SELECT FLOOR(total / 250) AS b, MIN(total) AS lo, MAX(total) AS hi, COUNT(*) AS n FROM orders GROUP BY FLOOR(total / 250)
SELECT FLOOR(`items.unit_price` / 100) * 100 AS b, SUM(`items.qty`) AS q FROM orders_items GROUP BY 1
SELECT TRUNCATE(total, -2) AS b, COUNT(*) AS n FROM orders GROUP BY TRUNCATE(total, -2)
SELECT COUNT(DISTINCT c.`address.country`) AS k, COUNT(DISTINCT o.status) AS s FROM orders o JOIN customers c ON c._id = o.customer_id
SELECT o.status, COUNT(DISTINCT oi.`items.product_id`) AS p FROM orders o JOIN orders_items oi ON oi._id = o._id GROUP BY o.status
SELECT p.category, COUNT(DISTINCT pt.tags) AS t FROM products p LEFT JOIN products_tags pt ON pt._id = p._id GROUP BY p.category
SELECT c.vip, COUNT(DISTINCT cp.phones) AS p FROM customers c JOIN customers_phones cp ON cp._id = c._id GROUP BY c.vip
SELECT status, ROUND(AVG(total), 2) AS a, ROUND(SUM(total) / COUNT(DISTINCT customer_id), 2) AS per_customer FROM orders GROUP BY status
SELECT ROUND(AVG(`items.discount`), 4) AS d, ROUND(AVG(COALESCE(`items.discount`, 0)), 4) AS d0 FROM orders_items
SELECT ROUND(SUM(`shipping.cost`), 2) AS c, ROUND(AVG(`shipping.cost`), 3) AS a FROM orders WHERE `shipping.method` IS NOT NULL
SELECT ROUND(AVG(price * stock), 0) AS v, ROUND(SUM(price * stock) / 1000, 1) AS k FROM products
SELECT t.status, t.n, ROUND(t.n * 100 / s.total, 2) AS pct FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) t CROSS JOIN (SELECT COUNT(*) AS total FROM orders) s
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT t.k, t.n / u.n AS share FROM (SELECT `address.country` AS k, COUNT(*) AS n FROM customers GROUP BY `address.country`) t JOIN (SELECT COUNT(*) AS n FROM customers) u ON 1 = 1
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT t.tags, t.n, t.n / (SELECT COUNT(DISTINCT _id) FROM products_tags) AS per_product FROM (SELECT tags, COUNT(*) AS n FROM products_tags GROUP BY tags) t
SELECT c.name, t.s FROM customers c JOIN (SELECT customer_id, SUM(total) AS s FROM orders GROUP BY customer_id ORDER BY s DESC LIMIT 5) t ON t.customer_id = c._id
SELECT p.name, t.q FROM products p JOIN (SELECT `items.product_id` AS pid, SUM(`items.qty`) AS q FROM orders_items GROUP BY `items.product_id` ORDER BY q DESC, pid LIMIT 3) t ON t.pid = p._id
SELECT c.`address.country`, c.name, c.loyalty_points FROM customers c JOIN (SELECT `address.country` AS k, MAX(loyalty_points) AS m FROM customers GROUP BY `address.country`) x ON x.k = c.`address.country` AND x.m = c.loyalty_points
SELECT `a`.`k` AS `k`, `a`.`v` AS `v` FROM (SELECT `b`.`k`, SUM(`b`.`v`) AS `v` FROM (SELECT `status` AS `k`, `total` AS `v` FROM `orders`) `b` GROUP BY `b`.`k`) `a` WHERE `a`.`v` > 10000
SELECT `sub q`.`the name` FROM (SELECT name AS `the name`, price FROM products WHERE price > 200) `sub q`
SELECT `t 1`.`n` FROM (SELECT COUNT(*) AS `n` FROM (SELECT DISTINCT `items.product_id` FROM orders_items) `t 2`) `t 1`
SELECT `q`.`y`, `q`.`cnt` FROM (SELECT YEAR(`date`) AS `y`, COUNT(*) AS `cnt` FROM `orders` GROUP BY YEAR(`date`)) AS `q` ORDER BY `q`.`y`
SELECT CAST(loyalty_points / 7 AS SIGNED) AS s, CAST(loyalty_points / 7 AS DECIMAL) AS d FROM customers WHERE _id < 6
SELECT CAST(`items.qty` * `items.unit_price` AS SIGNED) AS s FROM orders_items WHERE _id < '65a1b2c3d4e5f6a700000005'
SELECT CAST(order_no AS CHAR) AS c, CAST(customer_id AS CHAR) AS k FROM orders WHERE order_no < 20240000005
SELECT CAST(DATE_FORMAT(date, '%Y-%m-01') AS DATE) AS m, COUNT(*) AS n FROM orders GROUP BY CAST(DATE_FORMAT(date, '%Y-%m-01') AS DATE)
SELECT CAST(date AS DATE) AS d, COUNT(*) AS n FROM orders WHERE date < '2023-03-01' GROUP BY CAST(date AS DATE)
SELECT CAST(stock AS CHAR) AS s, CAST(price AS SIGNED) AS p FROM products WHERE _id < 'P-0006'
SELECT CAST(tags_idx AS CHAR) AS i, CAST(tags AS CHAR) AS t FROM products_tags WHERE _id = 'P-0001'
SELECT CAST(phones_idx AS SIGNED) AS i FROM customers_phones WHERE _id < 5
SELECT COALESCE(c.name, 'unknown') AS n, COUNT(o._id) AS k FROM orders o LEFT JOIN customers c ON c._id = o.customer_id GROUP BY COALESCE(c.name, 'unknown') HAVING k > 3
SELECT COALESCE(SUM(total), 0) AS s FROM orders WHERE status = 'nothing'
SELECT COALESCE(MAX(`items.discount`), 0) AS m, COALESCE(MIN(`items.discount`), -1) AS n FROM orders_items
SELECT p.name, COALESCE(SUM(oi.`items.qty`), 0) AS sold FROM products p LEFT JOIN orders_items oi ON oi.`items.product_id` = p._id GROUP BY p._id, p.name
ordered: SELECT p.category, SUM(oi.`items.qty` * oi.`items.unit_price`) AS revenue FROM orders_items oi JOIN products p ON p._id = oi.`items.product_id` GROUP BY p.category ORDER BY revenue DESC LIMIT 3
ordered: SELECT c.name, COUNT(*) AS orders FROM orders o JOIN customers c ON c._id = o.customer_id GROUP BY c._id, c.name ORDER BY orders DESC, c._id LIMIT 5
ordered: SELECT status AS s, AVG(total) AS avg_total FROM orders GROUP BY status ORDER BY avg_total LIMIT 2
ordered: SELECT `items.product_id`, COUNT(DISTINCT _id) AS orders FROM orders_items GROUP BY `items.product_id` ORDER BY orders DESC, `items.product_id` LIMIT 4
ordered: SELECT tags, COUNT(*) AS n FROM products_tags GROUP BY tags ORDER BY COUNT(*) DESC, tags LIMIT 2 OFFSET 1
SELECT status, COUNT(*) AS n, MIN(total) AS lo FROM orders GROUP BY status HAVING COUNT(*) > 25 AND MIN(total) < 50 OR MAX(total) > 4500
SELECT customer_id FROM orders GROUP BY customer_id HAVING COUNT(DISTINCT status) >= 3 AND SUM(total) > 2000
SELECT tags FROM products_tags GROUP BY tags HAVING COUNT(*) > 5 AND MAX(tags_idx) >= 2
SELECT _id FROM customers_phones GROUP BY _id HAVING COUNT(phones) > 1 AND MIN(phones_idx) = 0
SELECT p.category FROM products p JOIN orders_items oi ON oi.`items.product_id` = p._id GROUP BY p.category HAVING SUM(oi.`items.qty`) > 50 AND AVG(oi.`items.unit_price`) > 50
SELECT CONCAT(p.category, ':', pt.tags) AS k, COUNT(*) AS n FROM products p JOIN products_tags pt ON pt._id = p._id GROUP BY CONCAT(p.category, ':', pt.tags)
SELECT c.vip, o.status, ROUND(AVG(o.total), 2) AS a FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c.vip, o.status
SELECT YEAR(o.date) - YEAR(c.signup) AS age, COUNT(*) AS n FROM orders o JOIN customers c ON c._id = o.customer_id GROUP BY YEAR(o.date) - YEAR(c.signup)
SELECT o.`shipping.method`, p.category, SUM(oi.`items.qty`) AS q FROM orders o JOIN orders_items oi ON oi._id = o._id JOIN products p ON p._id = oi.`items.product_id` GROUP BY o.`shipping.method`, p.category
SELECT DISTINCT CONCAT(YEAR(date), '-', QUARTER(date)) AS q FROM orders
SELECT DISTINCT DAYNAME(date) AS d FROM orders
SELECT DISTINCT CASE WHEN total > 1000 THEN 'big' ELSE 'small' END AS s FROM orders
SELECT DISTINCT SUBSTRING_INDEX(email, '@', -1) AS d FROM customers
SELECT DISTINCT p.category FROM products p JOIN products_tags pt ON pt._id = p._id WHERE pt.tags = 'sale'
SELECT DISTINCT YEAR(c.signup) AS y FROM customers c JOIN customers_phones cp ON cp._id = c._id WHERE cp.phones IS NOT NULL
differs: design: a double rounds half away from zero; MySQL leaves the tie of an approximate value to the C library; ROUND rounds halves away from zero on the double of x times ten to the places (MariaDB rounds the double itself, halves to even) :: SELECT DISTINCT ROUND(`items.unit_price`) AS r FROM orders_items WHERE `items.qty` > 4
SELECT DISTINCT CAST(date AS DATE) AS d FROM orders WHERE order_no < 20240000010
SELECT status, status AS s2, COUNT(*) AS n, COUNT(*) AS n2 FROM orders GROUP BY status
SELECT t.n, t.n AS m FROM (SELECT COUNT(*) AS n FROM orders) t
SELECT t.s, t.s AS s2, t.s + 1 AS s3 FROM (SELECT status AS s FROM orders WHERE order_no < 20240000006) t
SELECT x.k, x.k AS k2, x.c FROM (SELECT category AS k, COUNT(*) AS c FROM products GROUP BY category) x
SELECT tags, tags AS t2, tags_idx FROM products_tags WHERE _id = 'P-0002'
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT status, COUNT(*) AS n, COUNT(*) / (SELECT COUNT(*) FROM orders) AS r, COUNT(*) AS n2 FROM orders GROUP BY status
SELECT status, SUM(total) AS s, ROUND(SUM(total) / (SELECT SUM(total) FROM orders) * 100, 1) AS pct FROM orders GROUP BY status
SELECT category, MAX(price) AS m, MAX(price) - (SELECT MIN(price) FROM products) AS d, MIN(price) AS lo FROM products GROUP BY category
SELECT customer_id, COUNT(*) AS n, COUNT(*) > (SELECT AVG(c) FROM (SELECT COUNT(*) AS c FROM orders GROUP BY customer_id) t) AS above FROM orders GROUP BY customer_id HAVING customer_id < 10
SELECT name, price, price - (SELECT AVG(price) FROM products) AS diff FROM products WHERE category = 'toys'
SELECT o.order_no, o.total, o.total / (SELECT SUM(total) FROM orders o2 WHERE o2.customer_id = o.customer_id) AS share FROM orders o WHERE o.customer_id = 3
SELECT c.name, c.loyalty_points, c.loyalty_points AS lp, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS n FROM customers c WHERE c._id < 6
SELECT `items.product_id`, SUM(`items.qty`) AS q, SUM(`items.qty`) * 100 / (SELECT SUM(`items.qty`) FROM orders_items) AS pct FROM orders_items GROUP BY `items.product_id` HAVING q > 15
SELECT _id, COUNT(*) AS n, COUNT(*) = (SELECT MAX(phones_idx) + 1 FROM customers_phones) AS most FROM customers_phones GROUP BY _id HAVING _id < 6
SELECT status, COUNT(*) AS n FROM orders GROUP BY status HAVING COUNT(*) > (SELECT COUNT(*) / 5 FROM orders)
SELECT status, COUNT(*) AS n FROM orders GROUP BY status ORDER BY COUNT(*) / (SELECT COUNT(*) FROM orders) DESC, status LIMIT 2
SELECT YEAR(date) AS y, COUNT(*) AS n, YEAR(date) AS y2 FROM orders GROUP BY YEAR(date)
SELECT YEAR(date) AS y, COUNT(*) AS n, (SELECT COUNT(*) FROM customers) AS c, YEAR(date) + 0 AS y2 FROM orders GROUP BY YEAR(date)
SELECT a.status, a.n, b.n AS all_n FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) a JOIN (SELECT COUNT(*) AS n FROM orders) b ON a.n < b.n
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT a.status, a.n, a.n / b.n AS r FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) a, (SELECT COUNT(*) AS n FROM orders) b
SELECT p.category, p.name, p.price FROM products p WHERE p.price = (SELECT MAX(p2.price) FROM products p2 WHERE p2.category = p.category)
SELECT p.category, p.name FROM products p WHERE (SELECT COUNT(*) FROM products p2 WHERE p2.category = p.category AND p2.price > p.price) < 2
SELECT o.customer_id, o.order_no FROM orders o WHERE o.date = (SELECT MAX(o2.date) FROM orders o2 WHERE o2.customer_id = o.customer_id) AND o.customer_id < 15
SELECT p.name, t.n FROM products p JOIN (SELECT _id, COUNT(*) AS n FROM products_tags GROUP BY _id) t ON t._id = p._id WHERE t.n >= 3
SELECT c.name, t.n FROM customers c JOIN (SELECT _id, COUNT(phones) AS n FROM customers_phones GROUP BY _id HAVING COUNT(phones) > 1) t ON t._id = c._id
SELECT DATE_FORMAT(o.date, '%Y-%m') AS m, COUNT(DISTINCT o.customer_id) AS buyers, SUM(oi.`items.qty`) AS units FROM orders o JOIN orders_items oi ON oi._id = o._id GROUP BY DATE_FORMAT(o.date, '%Y-%m')
SELECT EXTRACT(QUARTER FROM date) AS q, EXTRACT(WEEK FROM date) AS w FROM orders WHERE order_no < 20240000008
SELECT order_no, EXTRACT(MICROSECOND FROM date) AS m, EXTRACT(SECOND_MICROSECOND FROM date) AS s, EXTRACT(MINUTE_MICROSECOND FROM date) AS mi, EXTRACT(WEEK FROM date) = WEEK(date) AS w FROM orders WHERE order_no < 20240000010
SELECT DAYOFYEAR(date) AS d, WEEKDAY(date) AS wd, LAST_DAY(date) AS ld FROM orders WHERE order_no < 20240000008
SELECT DATE_FORMAT(LAST_DAY(date), '%Y-%m-%d') AS ld, COUNT(*) AS n FROM orders GROUP BY 1
SELECT MAKEDATE(YEAR(date), 1) AS y1, COUNT(*) AS n FROM orders GROUP BY MAKEDATE(YEAR(date), 1)
SELECT STR_TO_DATE(CONCAT(YEAR(date), '-', MONTH(date), '-01'), '%Y-%m-%d') AS m, COUNT(*) AS n FROM orders GROUP BY 1
SELECT TIMESTAMP(DATE(date)) AS d FROM orders WHERE order_no < 20240000005
SELECT DATE(date) = DATE(c.signup) AS same FROM orders o JOIN customers c ON c._id = o.customer_id WHERE o.order_no < 20240000010
SELECT COUNT(*) AS n FROM orders WHERE date >= '2024-01-01' AND date < '2024-01-01' + INTERVAL 3 MONTH
SELECT COUNT(*) AS n FROM orders WHERE date > DATE_SUB('2024-06-01 00:00:00', INTERVAL 12 HOUR)
SELECT COUNT(*) AS n FROM orders WHERE DATE(date) >= CURDATE() - INTERVAL 100 YEAR
SELECT COUNT(*) AS n, MIN(date) AS a, MAX(date) AS b FROM orders WHERE date BETWEEN '2023-06-01' AND '2023-06-30 23:59:59'
SELECT CAST(COUNT(*) AS CHAR) AS n, CAST(MAX(date) AS DATE) AS d FROM orders
SELECT CAST(signup AS CHAR) AS s FROM customers WHERE _id < 4
SELECT order_no, CAST(date AS CHAR) AS a, CONCAT(date, '') AS b, COALESCE(date, 'x') AS c, CONCAT('at ', date) AS d FROM orders WHERE order_no < 20240000008
SELECT c._id, CONCAT(signup, '|', date) AS s FROM customers c JOIN orders o ON o.customer_id = c._id WHERE order_no < 20240000006
ordered: SELECT CAST(date AS CHAR) AS t FROM orders ORDER BY t DESC LIMIT 4
ordered: SELECT CONCAT(signup) AS s, COUNT(*) AS n FROM customers GROUP BY CONCAT(signup) ORDER BY s LIMIT 4
SELECT MIN(CONCAT(date, '')) AS a, MAX(CAST(date AS CHAR)) AS b, COUNT(DISTINCT CAST(signup AS CHAR)) AS n FROM orders o JOIN customers c ON o.customer_id = c._id
SELECT COUNT(*) AS n FROM orders WHERE CAST(date AS CHAR) >= '2024-06-01 00:00:00' AND CONCAT(date, '') LIKE '2024-__-__ __:__:__.___'
SELECT order_no FROM orders WHERE CAST(date AS CHAR) = '2024-02-28 04:38:59.261'
SELECT status, MAX(CASE WHEN total > 100 THEN date ELSE 'none' END) AS m FROM orders GROUP BY status
SELECT CAST('2024-02-30' AS DATE) AS d, CAST('2024-02-28' AS DATE) + INTERVAL 1 DAY AS e
SELECT COALESCE(`shipping.method`, status, 'x') AS k, COUNT(*) AS n FROM orders GROUP BY 1
SELECT IFNULL(stock, 0) * price AS v FROM products WHERE _id < 'P-0008'
SELECT NULLIF(`items.discount`, 0) AS d, COUNT(*) AS n FROM orders_items GROUP BY NULLIF(`items.discount`, 0)
SELECT status, SUM(CASE WHEN `shipping.method` = 'post' THEN 1 ELSE 0 END) AS post, SUM(CASE WHEN `shipping.method` = 'courier' THEN 1 ELSE 0 END) AS courier, SUM(CASE WHEN `shipping.method` IS NULL THEN 1 ELSE 0 END) AS none FROM orders GROUP BY status
SELECT `address.country`, SUM(IF(vip, 1, 0)) AS vips, SUM(IF(vip, 0, 1)) AS others, COUNT(*) AS n FROM customers GROUP BY `address.country`
SELECT YEAR(date) AS y, COUNT(CASE WHEN status = 'cancelled' THEN 1 END) AS c, COUNT(*) AS n, ROUND(COUNT(CASE WHEN status = 'cancelled' THEN 1 END) / COUNT(*), 3) AS r FROM orders GROUP BY YEAR(date)
differs: deliberate: AVG gives a double; the average of integers is a double, not a decimal of four more digits :: SELECT tags, SUM(tags_idx = 0) AS firsts, AVG(tags_idx) AS a FROM products_tags GROUP BY tags
ordered: SELECT customer_id AS c, SUM(total) AS s, COUNT(*) AS n FROM orders GROUP BY customer_id HAVING n > 2 ORDER BY s DESC, c LIMIT 5
ordered: SELECT category, AVG(price) AS a FROM products GROUP BY category HAVING a > 10 ORDER BY a DESC LIMIT 3
ordered: SELECT c.`address.city` AS city, SUM(o.total) AS s FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c.`address.city` ORDER BY s DESC, city LIMIT 5
ordered: SELECT oi.`items.product_id` AS p, ROUND(SUM(oi.`items.qty` * oi.`items.unit_price`), 2) AS r FROM orders_items oi GROUP BY oi.`items.product_id` ORDER BY r DESC, p LIMIT 5
ordered: SELECT cp.phones_idx, COUNT(*) AS n FROM customers_phones cp GROUP BY cp.phones_idx ORDER BY n DESC, cp.phones_idx
SELECT DISTINCT `items.product_id` FROM orders_items WHERE `items.qty` >= 5
SELECT DISTINCT c.`address.country`, c.vip FROM customers c
SELECT DISTINCT DATE_FORMAT(signup, '%Y') AS y FROM customers WHERE signup IS NOT NULL
SELECT DISTINCT FLOOR(price / 100) * 100 AS b FROM products
SELECT DISTINCT tags_idx FROM products_tags
SELECT DISTINCT phones_idx IS NULL AS none FROM customers_phones
differs: design: the alias namer names a column by the printed expression; an unaliased expression's column is named by the expression's printed form (lower-case function names, no blanks, literals quoted) :: SELECT COUNT(*) FROM (SELECT DISTINCT customer_id, status FROM orders) t
SELECT COUNT(*) AS n FROM (SELECT customer_id FROM orders GROUP BY customer_id HAVING COUNT(*) > 3) t
differs: deliberate: AVG gives a double; the average of integers is a double, not a decimal of four more digits :: SELECT AVG(n) AS a, MAX(n) AS m FROM (SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id) t
differs: deliberate: AVG gives a double; the average of integers is a double, not a decimal of four more digits :: SELECT AVG(n) AS a FROM (SELECT _id, COUNT(*) AS n FROM orders_items GROUP BY _id) t
SELECT t.b, COUNT(*) AS n FROM (SELECT CASE WHEN loyalty_points < 2000 THEN 'low' ELSE 'high' END AS b FROM customers) t GROUP BY t.b
SELECT t.y, t.m, t.s FROM (SELECT YEAR(date) AS y, MONTH(date) AS m, SUM(total) AS s FROM orders GROUP BY YEAR(date), MONTH(date)) t WHERE t.s > 10000
SELECT status, COUNT(*) AS n, SUM(total) AS s FROM orders GROUP BY status ORDER BY COUNT(*) * (SELECT 1) DESC, status
SELECT status, COUNT(*) AS n FROM orders GROUP BY status HAVING n > 1 AND COUNT(*) < (SELECT COUNT(*) FROM orders)
SELECT status, SUM(total) AS s, SUM(total) AS s2, SUM(total) > (SELECT AVG(total) * 30 FROM orders) AS big FROM orders GROUP BY status
SELECT category, COUNT(*) AS n, GROUP_CONCAT(name ORDER BY name SEPARATOR ', ') AS names FROM products GROUP BY category HAVING n < 3
SELECT `address.country` AS k, COUNT(*) AS n, (SELECT COUNT(*) FROM customers c2 WHERE c2.`address.country` = c.`address.country` AND c2.vip) AS v FROM customers c GROUP BY `address.country`
SELECT SUM(1) AS cnt, SUM(total) AS s FROM orders
SELECT status, SUM(1) AS cnt FROM orders GROUP BY status
SELECT CAST(EXTRACT(YEAR FROM date) AS SIGNED) AS y, COUNT(*) AS n FROM orders GROUP BY CAST(EXTRACT(YEAR FROM date) AS SIGNED)
SELECT TIMESTAMP(DATE_FORMAT(date, '%Y-%m-01')) AS m, COUNT(*) AS n FROM orders GROUP BY 1
SELECT STR_TO_DATE(CONCAT(DATE_FORMAT(date, '%Y-%m'), '-01'), '%Y-%m-%d') AS m, COUNT(*) AS n FROM orders GROUP BY 1
SELECT DATE(DATE_SUB(date, INTERVAL WEEKDAY(date) DAY)) AS wk, COUNT(*) AS n FROM orders GROUP BY 1
SELECT COUNT(DISTINCT CASE WHEN status = 'paid' THEN customer_id END) AS paying, COUNT(DISTINCT customer_id) AS all_c FROM orders
SELECT COUNT(DISTINCT CASE WHEN vip THEN `address.country` END) AS k FROM customers
SELECT status, COUNT(DISTINCT CASE WHEN total > 1000 THEN customer_id ELSE NULL END) AS c FROM orders GROUP BY status
SELECT COUNT(DISTINCT CONCAT(customer_id, '-', status)) AS n FROM orders
SELECT COUNT(DISTINCT YEAR(date), MONTH(date)) AS n FROM orders
SELECT AVG(DISTINCT `items.qty`) AS a, SUM(DISTINCT `items.qty`) AS s FROM orders_items
differs: design: a double rounds half away from zero; MySQL leaves the tie of an approximate value to the C library; ROUND rounds halves away from zero on the double of x times ten to the places (MariaDB rounds the double itself, halves to even) :: SELECT (DATE_FORMAT(date, '%Y-%m-%d')) AS d, ROUND(SUM(total) / COUNT(DISTINCT customer_id), 2) AS aov FROM orders WHERE date >= '2024-05-01' GROUP BY 1
SELECT MIN(DATE(date)) AS first, MAX(DATE(date)) AS last, DATEDIFF(MAX(date), MIN(date)) AS span FROM orders
SELECT customer_id, DATEDIFF(MAX(date), MIN(date)) AS span, COUNT(*) AS n FROM orders GROUP BY customer_id HAVING COUNT(*) > 3
SELECT customer_id, MIN(date) AS first FROM orders GROUP BY customer_id HAVING MIN(date) >= '2024-01-01'
SELECT YEAR(first) AS cohort, COUNT(*) AS n FROM (SELECT customer_id, MIN(date) AS first FROM orders GROUP BY customer_id) t GROUP BY YEAR(first)
SELECT t.cohort, COUNT(DISTINCT o.customer_id) AS active FROM orders o JOIN (SELECT customer_id, YEAR(MIN(date)) AS cohort FROM orders GROUP BY customer_id) t ON t.customer_id = o.customer_id GROUP BY t.cohort
SELECT CASE WHEN n = 1 THEN 'one' WHEN n <= 3 THEN 'few' ELSE 'many' END AS freq, COUNT(*) AS customers FROM (SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id) t GROUP BY 1
SELECT FLOOR(s / 1000) * 1000 AS band, COUNT(*) AS c FROM (SELECT customer_id, SUM(total) AS s FROM orders GROUP BY customer_id) t GROUP BY FLOOR(s / 1000) * 1000
SELECT `_`.`status` AS `status`, `_`.`n` AS `n` FROM (SELECT `status`, COUNT(1) AS `n` FROM `orders` GROUP BY `status`) AS `_` WHERE `_`.`n` > 28
SELECT `t0`.`category` AS `category`, `t1`.`cnt` AS `cnt` FROM (SELECT DISTINCT `category` FROM `products`) `t0` LEFT JOIN (SELECT `category`, COUNT(*) AS `cnt` FROM `products` WHERE `price` > 100 GROUP BY `category`) `t1` ON `t0`.`category` = `t1`.`category`
SELECT `t0`.`tags` AS `tags`, `t0`.`x` AS `x:ok` FROM (SELECT `tags`, COUNT(DISTINCT `_id`) AS `x` FROM `products_tags` GROUP BY `tags`) `t0` ORDER BY `t0`.`x` DESC, `t0`.`tags` LIMIT 3
SELECT `Orders`.`status` AS `Status`, SUM(`Orders`.`total`) AS `Sum Total` FROM `orders` `Orders` GROUP BY `Orders`.`status`
differs: deliberate: AVG gives a double; the average of integers is a double, not a decimal of four more digits :: SELECT `c`.`vip` AS `vip`, AVG(`c`.`loyalty_points`) AS `avg:loyalty_points:ok` FROM `customers` `c` WHERE (`c`.`signup` >= TIMESTAMP('2021-01-01 00:00:00') AND `c`.`signup` < TIMESTAMP('2023-01-01 00:00:00')) GROUP BY 1
SELECT p.category, pt.tags, COUNT(*) AS n FROM products p JOIN products_tags pt ON pt._id = p._id GROUP BY p.category, pt.tags HAVING COUNT(*) > 1
SELECT c.`address.country`, COUNT(cp.phones) AS phones, COUNT(DISTINCT c._id) AS customers FROM customers c LEFT JOIN customers_phones cp ON cp._id = c._id GROUP BY c.`address.country`
SELECT o.status, ROUND(AVG(t.nlines), 2) AS avg_lines FROM orders o JOIN (SELECT _id, COUNT(*) AS nlines FROM orders_items GROUP BY _id) t ON t._id = o._id GROUP BY o.status
SELECT o.order_no, SUM(oi.`items.qty` * oi.`items.unit_price`) - o.total AS gap FROM orders o JOIN orders_items oi ON oi._id = o._id WHERE o.order_no < 20240000010 GROUP BY o.order_no, o.total
SELECT p.name, p.price, p.price * 100 / t.mx AS pct_of_max FROM products p JOIN (SELECT category, MAX(price) AS mx FROM products GROUP BY category) t ON t.category = p.category WHERE p.category = 'books'
SELECT c.name, o.order_no, o.total FROM customers c JOIN orders o ON o.customer_id = c._id WHERE o.total = (SELECT MAX(total) FROM orders WHERE customer_id = c._id) AND c.vip
SELECT DATE_FORMAT(date, '%Y') AS y, DATE_FORMAT(date, '%m') AS m, SUM(total) AS s FROM orders GROUP BY DATE_FORMAT(date, '%Y'), DATE_FORMAT(date, '%m') HAVING SUM(total) > 20000
SELECT DATE_FORMAT(date, '%b %Y') AS label, COUNT(*) AS n FROM orders GROUP BY DATE_FORMAT(date, '%b %Y')
SELECT DATE_FORMAT(date, '%W') AS wd, COUNT(*) AS n FROM orders GROUP BY 1
SELECT DATE_FORMAT(signup, '%Y-%m-%d') AS d FROM customers WHERE signup >= '2022-06-01' AND signup < '2022-06-01' + INTERVAL 2 MONTH
SELECT DATE_FORMAT(date, '%H') AS h, COUNT(*) AS n FROM orders GROUP BY 1
SELECT QUARTER(date) AS q, COUNT(*) AS n FROM orders WHERE YEAR(date) = 2023 GROUP BY QUARTER(date) HAVING q > 1
SELECT MONTH(date) AS m, YEAR(date) AS y, COUNT(*) AS n FROM orders WHERE date >= '2023-11-01' AND date < '2024-03-01' GROUP BY YEAR(date), MONTH(date)
SELECT COUNT(*) AS n FROM orders WHERE date >= DATE_FORMAT('2024-03-15', '%Y-%m-01') AND date < DATE_FORMAT('2024-03-15', '%Y-%m-01') + INTERVAL 1 MONTH
SELECT COUNT(*) AS n FROM orders WHERE date >= TIMESTAMPADD(MONTH, -3, '2024-06-01') AND date < '2024-06-01'
SELECT COUNT(*) AS n FROM orders WHERE TIMESTAMPDIFF(DAY, date, '2024-12-31') <= 60
SELECT COUNT(*) AS n FROM orders WHERE date BETWEEN '2024-01-01' AND LAST_DAY('2024-02-01')
SELECT ROUND(total, 0) AS r, ROUND(total * 0.2, 2) AS vat FROM orders WHERE order_no < 20240000010 AND total - FLOOR(total) <> 0.5
SELECT ROUND(SUM(total) / 1000, 1) AS k FROM orders GROUP BY status
SELECT ROUND(AVG(loyalty_points)) AS a, ROUND(AVG(loyalty_points), -2) AS h FROM customers
SELECT category, ROUND(SUM(price * stock), -3) AS k, ROUND(MAX(stock), -2) AS h, ROUND(-1250, -2) AS m FROM products GROUP BY category
SELECT CAST(ROUND(AVG(price), 2) AS CHAR) AS a FROM products
SELECT CONCAT(ROUND(100 * SUM(vip) / COUNT(*), 1), '%') AS pct FROM customers
SELECT IF(COUNT(*) > 0, SUM(total) / COUNT(*), 0) AS a FROM orders WHERE status = 'paid'
SELECT COALESCE(NULLIF(`shipping.method`, ''), 'unknown') AS m, COUNT(*) AS n FROM orders GROUP BY 1
SELECT LPAD(CAST(MONTH(date) AS CHAR), 2, '0') AS m FROM orders WHERE order_no < 20240000006
SELECT CAST(CONCAT(YEAR(date), LPAD(MONTH(date), 2, '0')) AS SIGNED) AS ym, COUNT(*) AS n FROM orders GROUP BY 1
SELECT YEAR(date) * 100 + MONTH(date) AS ym, COUNT(*) AS n FROM orders GROUP BY YEAR(date) * 100 + MONTH(date)
SELECT DISTINCT YEAR(date) * 100 + MONTH(date) AS ym FROM orders WHERE date < '2023-06-01'
SELECT DISTINCT CAST(signup AS DATE) AS d FROM customers WHERE _id < 6
SELECT DISTINCT IFNULL(`shipping.method`, '(none)') AS m FROM orders
SELECT DISTINCT CONCAT(category, '') AS c FROM products
SELECT DISTINCT `items.product_id` AS p FROM orders_items oi JOIN orders o ON o._id = oi._id WHERE o.status = 'cancelled'
SELECT o.status, c.vip, COUNT(*) AS n, COUNT(*) / (SELECT COUNT(*) FROM orders) * 0 AS z, COUNT(*) AS n2 FROM orders o JOIN customers c ON c._id = o.customer_id GROUP BY o.status, c.vip
SELECT oi.`items.product_id`, SUM(oi.`items.qty`) AS q, SUM(oi.`items.qty`) - (SELECT MIN(`items.qty`) FROM orders_items) AS q1 FROM orders_items oi JOIN orders o ON o._id = oi._id GROUP BY oi.`items.product_id`
SELECT o.order_no, o.total, o.total AS t2, o.total - (SELECT MIN(total) FROM orders) AS above_min FROM orders o JOIN customers c ON c._id = o.customer_id WHERE c._id = 4
SELECT c.name, c.name AS n2, (SELECT COUNT(*) FROM customers_phones p WHERE p._id = c._id) AS k FROM customers c WHERE c._id < 5
SELECT pt.tags, pt.tags AS t2, pt._id, (SELECT name FROM products p WHERE p._id = pt._id) AS pname FROM products_tags pt WHERE pt._id < 'P-0004'
SELECT oi._id, oi.items_idx, oi.items_idx AS i2, oi.`items.qty` * (SELECT MAX(`items.qty`) FROM orders_items) AS x FROM orders_items oi WHERE oi._id < '65a1b2c3d4e5f6a700000004'
SELECT cp._id, cp.phones, cp.phones AS p2, (SELECT COUNT(*) FROM customers) - cp.phones_idx AS r FROM customers_phones cp WHERE cp._id < 5
SELECT status, total, total AS t2, total / (SELECT MAX(total) FROM orders) AS r FROM orders WHERE order_no < 20240000008
SELECT status, status AS s2, (SELECT COUNT(*) FROM orders o2 WHERE o2.status = o.status) AS n FROM orders o WHERE order_no < 20240000008
SELECT t.s, t.s AS s2, t.s * 2 AS s3, (SELECT 1) AS one FROM (SELECT status AS s FROM orders WHERE order_no < 20240000006) t
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT t.n, t.n AS n2, t.n / (SELECT COUNT(*) FROM orders) AS r FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) t
SELECT YEAR(date) AS y, YEAR(date) AS y2, COUNT(*) AS n, COUNT(*) + (SELECT 0) AS n2 FROM orders GROUP BY YEAR(date)
SELECT category, AVG(price) AS a, AVG(price) AS a2, AVG(price) - (SELECT AVG(price) FROM products) AS d FROM products GROUP BY category
SELECT MAX(total) AS m, MAX(total) AS m2, MAX(total) / (SELECT MIN(total) FROM orders WHERE total > 0) AS r FROM orders
SELECT vip, COUNT(*) AS n, SUM(loyalty_points) AS s, SUM(loyalty_points) / (SELECT SUM(loyalty_points) FROM customers) * 100 AS pct, COUNT(*) AS n2 FROM customers GROUP BY vip
SELECT c.`address.country`, COUNT(*) AS n, COUNT(*) AS n2, MAX(o.total) AS m, MAX(o.total) > (SELECT AVG(total) FROM orders) AS big FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c.`address.country`
SELECT p.category, p.category AS c2, COUNT(pt.tags) AS n, COUNT(pt.tags) * (SELECT 1) AS n2 FROM products p LEFT JOIN products_tags pt ON pt._id = p._id GROUP BY p.category
SELECT name, price, price AS p2, price = (SELECT MAX(price) FROM products) AS top FROM products WHERE category = 'books'
SELECT _id, _id AS i2, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = customers._id) AS n FROM customers WHERE _id < 6
differs: deliberate: `/` gives a double; division of integers gives a double, not a decimal of four more digits :: SELECT status, COUNT(*) AS n, COUNT(*) AS n2, COUNT(*) AS n3, COUNT(*) * 100 / (SELECT COUNT(*) FROM orders) AS pct FROM orders GROUP BY status
SELECT status, MIN(date) AS a, MIN(date) AS b, MIN(date) < (SELECT MAX(date) FROM orders) AS c FROM orders GROUP BY status
ordered: SELECT status, COUNT(*) AS n, COUNT(*) AS n2 FROM orders GROUP BY status ORDER BY n DESC, (SELECT 1), status
ordered: SELECT status, total, total AS t FROM orders WHERE order_no < 20240000010 ORDER BY total + (SELECT 0), order_no
SELECT o.status AS s, o.status AS s2 FROM orders o WHERE o.order_no IN (SELECT order_no FROM orders WHERE total > 4500)
SELECT status, total FROM orders WHERE total > (SELECT AVG(total) FROM orders) * 4
SELECT status, COUNT(*) AS n FROM orders WHERE customer_id IN (SELECT _id FROM customers WHERE vip) GROUP BY status
SELECT c.name, COUNT(o._id) AS n FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.status = 'paid' GROUP BY c._id, c.name HAVING COUNT(o._id) = 0
SELECT c.name FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.date >= '2024-06-01')
SELECT order_no, DATE_FORMAT(date, '%e/%c/%y %k:%i:%s') AS f, DATE_FORMAT(date, '%M %d, %Y') AS g, DATE_FORMAT(date, '%l %p') AS h FROM orders WHERE order_no < 20240000010
SELECT DATE_FORMAT(date, '%y%m') AS ym, COUNT(*) AS n FROM orders GROUP BY 1
SELECT WEEK(date, 3) AS w, YEAR(date) AS y, COUNT(*) AS n FROM orders GROUP BY WEEK(date, 3), YEAR(date)
SELECT WEEK(date, 0) AS w0, WEEK(date, 2) AS w2, WEEK(date, 5) AS w5 FROM orders WHERE order_no < 20240000010
SELECT YEARWEEK(date, 1) AS yw, COUNT(*) AS n FROM orders GROUP BY YEARWEEK(date, 1)
SELECT DAYOFWEEK(date) IN (1, 7) AS weekend, COUNT(*) AS n, ROUND(AVG(total), 2) AS a FROM orders GROUP BY DAYOFWEEK(date) IN (1, 7)
SELECT CASE WHEN DAYOFWEEK(date) IN (1, 7) THEN 'weekend' ELSE 'weekday' END AS k, COUNT(*) AS n FROM orders GROUP BY 1
SELECT CASE WHEN HOUR(date) < 12 THEN 'am' ELSE 'pm' END AS k, COUNT(*) AS n FROM orders GROUP BY 1
ordered: SELECT status, COUNT(*) AS n FROM orders GROUP BY status ORDER BY SUM(total) DESC LIMIT 3
ordered: SELECT category FROM products GROUP BY category ORDER BY MAX(price) DESC, category LIMIT 4
ordered: SELECT c.name, SUM(o.total) AS s FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c._id, c.name ORDER BY s DESC LIMIT 3 OFFSET 2
ordered: SELECT pt.tags, COUNT(DISTINCT pt._id) AS products, SUM(p.stock) AS stock FROM products_tags pt JOIN products p ON p._id = pt._id GROUP BY pt.tags ORDER BY stock DESC, pt.tags LIMIT 4
ordered: SELECT oi.`items.product_id` AS pid, COUNT(*) AS nlines, SUM(oi.`items.qty`) AS units FROM orders_items oi GROUP BY oi.`items.product_id` ORDER BY units DESC, nlines DESC, pid LIMIT 6
ordered: SELECT YEAR(date) AS y, MONTH(date) AS m, SUM(total) AS s FROM orders GROUP BY y, m ORDER BY s DESC LIMIT 3
ordered: SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id ORDER BY n DESC, customer_id DESC LIMIT 5
SELECT 'paid' AS k, COUNT(*) AS n FROM orders WHERE status = 'paid' UNION ALL SELECT 'other', COUNT(*) FROM orders WHERE status <> 'paid'
SELECT 'Total' AS status, SUM(total) AS s FROM orders UNION ALL SELECT status, SUM(total) FROM orders GROUP BY status
SELECT YEAR(date) AS y, SUM(total) AS s FROM orders GROUP BY YEAR(date) UNION ALL SELECT NULL, SUM(total) FROM orders
SELECT k, SUM(n) AS n FROM (SELECT status AS k, COUNT(*) AS n FROM orders GROUP BY status UNION ALL SELECT 'all', COUNT(*) FROM orders) t GROUP BY k
SELECT FLOOR(-`shipping.cost`) AS f, CEIL(-`shipping.cost`) AS c FROM orders WHERE order_no < 20240000008
SELECT FLOOR(loyalty_points / 1000) AS b, COUNT(*) AS n, MIN(loyalty_points) AS lo, MAX(loyalty_points) AS hi FROM customers GROUP BY b
SELECT FLOOR(stock / 100) AS b, COUNT(*) AS n FROM products GROUP BY FLOOR(stock / 100)
SELECT CEIL(`items.qty` / 3) AS b, COUNT(*) AS n FROM orders_items GROUP BY CEIL(`items.qty` / 3)
SELECT ROUND(total / 500) * 500 AS b, COUNT(*) AS n FROM orders WHERE MOD(ROUND(total), 500) <> 250 GROUP BY ROUND(total / 500) * 500
SELECT MOD(customer_id, 3) AS g, COUNT(*) AS n FROM orders GROUP BY MOD(customer_id, 3)
SELECT customer_id % 5 AS g, SUM(total) AS s FROM orders GROUP BY customer_id % 5
SELECT tags_idx % 2 AS parity, COUNT(*) AS n FROM products_tags GROUP BY tags_idx % 2
SELECT LENGTH(phones) AS l, COUNT(*) AS n FROM customers_phones GROUP BY LENGTH(phones)
SELECT SUBSTRING(phones, 1, 3) AS prefix, COUNT(DISTINCT _id) AS customers FROM customers_phones WHERE phones IS NOT NULL GROUP BY SUBSTRING(phones, 1, 3)
SELECT UPPER(SUBSTRING(tags, 1, 1)) AS initial, COUNT(*) AS n FROM products_tags GROUP BY UPPER(SUBSTRING(tags, 1, 1))
SELECT `items.discount` IS NULL AS full_price, COUNT(*) AS n, SUM(`items.qty`) AS q FROM orders_items GROUP BY `items.discount` IS NULL
SELECT ROUND(`items.discount` * 100) AS pct, COUNT(*) AS n FROM orders_items WHERE `items.discount` IS NOT NULL GROUP BY ROUND(`items.discount` * 100)
SELECT items_idx, COUNT(*) AS n, ROUND(AVG(`items.unit_price`), 2) AS p FROM orders_items GROUP BY items_idx
SELECT o.status, oi.items_idx = 0 AS first_line, COUNT(*) AS n FROM orders o JOIN orders_items oi ON oi._id = o._id GROUP BY o.status, oi.items_idx = 0
SELECT c.vip, cp.phones_idx, COUNT(*) AS n FROM customers c JOIN customers_phones cp ON cp._id = c._id GROUP BY c.vip, cp.phones_idx
SELECT p.category, COUNT(*) AS nlines, COUNT(DISTINCT oi._id) AS orders, ROUND(SUM(oi.`items.qty` * oi.`items.unit_price`) / COUNT(DISTINCT oi._id), 2) AS per_order FROM orders_items oi JOIN products p ON p._id = oi.`items.product_id` GROUP BY p.category
SELECT COUNT(*) AS n FROM orders_items oi JOIN orders o ON o._id = oi._id WHERE o.date >= '2024-01-01' AND o.date < '2024-01-01' + INTERVAL 1 QUARTER
SELECT COUNT(*) AS n, SUM(oi.`items.qty`) AS q FROM orders_items oi JOIN orders o ON o._id = oi._id JOIN customers c ON c._id = o.customer_id WHERE c.`address.country` = 'JP' AND YEAR(o.date) = 2024
SELECT DISTINCT pt.tags FROM products_tags pt JOIN orders_items oi ON oi.`items.product_id` = pt._id JOIN orders o ON o._id = oi._id WHERE o.status = 'new'
SELECT DISTINCT c.`address.city` FROM customers c JOIN customers_phones cp ON cp._id = c._id WHERE cp.phones_idx = 2
SELECT p.name, (SELECT COUNT(*) FROM products_tags pt WHERE pt._id = p._id) AS tags, (SELECT SUM(`items.qty`) FROM orders_items oi WHERE oi.`items.product_id` = p._id) AS sold FROM products p WHERE p._id < 'P-0006'
SELECT c.name, (SELECT MAX(o.date) FROM orders o WHERE o.customer_id = c._id) AS last_order FROM customers c WHERE c._id < 6
SELECT c.name, DATEDIFF('2025-01-01', (SELECT MAX(o.date) FROM orders o WHERE o.customer_id = c._id)) AS days FROM customers c WHERE c._id < 6
SELECT phones IS NULL AS none, COUNT(*) AS n, COUNT(phones) AS c, COUNT(DISTINCT _id) AS d FROM customers_phones GROUP BY phones IS NULL
SELECT COALESCE(phones_idx, -1) AS i, COUNT(*) AS n FROM customers_phones GROUP BY COALESCE(phones_idx, -1)
ordered: SELECT phones_idx, COUNT(*) AS n FROM customers_phones GROUP BY phones_idx ORDER BY phones_idx
ordered: SELECT phones_idx, COUNT(*) AS n FROM customers_phones GROUP BY phones_idx ORDER BY phones_idx DESC
ordered: SELECT `shipping.method`, COUNT(*) AS n FROM orders GROUP BY `shipping.method` ORDER BY `shipping.method`
ordered: SELECT `address.country`, COUNT(*) AS n FROM customers GROUP BY `address.country` ORDER BY n DESC, `address.country` LIMIT 4
ordered: SELECT stock, name FROM products ORDER BY stock, _id LIMIT 5
ordered: SELECT `items.discount` AS d, COUNT(*) AS n FROM orders_items GROUP BY `items.discount` ORDER BY d LIMIT 4
SELECT vip, `address.country`, COUNT(*) AS n FROM customers GROUP BY vip, `address.country` HAVING COUNT(*) > 1
SELECT YEAR(signup) AS y, COUNT(*) AS n FROM customers GROUP BY YEAR(signup)
SELECT DATE_FORMAT(signup, '%Y-%m') AS m, COUNT(*) AS n FROM customers GROUP BY 1
SELECT CASE WHEN vip IS NULL THEN 'unknown' WHEN vip THEN 'vip' ELSE 'regular' END AS seg, COUNT(*) AS n, ROUND(AVG(loyalty_points), 1) AS pts FROM customers GROUP BY 1
SELECT IF(stock IS NULL, 'n/a', IF(stock > 200, 'high', 'low')) AS s, COUNT(*) AS n FROM products GROUP BY 1
SELECT COUNT(*) AS n, COUNT(stock) AS s, COUNT(DISTINCT category) AS c, SUM(stock) AS t, AVG(stock) * 0 AS z FROM products
SELECT COUNT(`shipping.cost`) AS c, COUNT(`shipping.method`) AS m, COUNT(DISTINCT `shipping.method`) AS d FROM orders
SELECT `address.city`, COUNT(*) AS n FROM customers WHERE `address.city` IS NOT NULL GROUP BY `address.city` HAVING COUNT(*) >= 2
SELECT MIN(signup) AS a, MAX(signup) AS b, COUNT(signup) AS c FROM customers
SELECT status, MIN(`shipping.cost`) AS lo, MAX(`shipping.cost`) AS hi, SUM(`shipping.cost`) AS s FROM orders GROUP BY status
SELECT c.`address.country`, COUNT(DISTINCT cp.phones) AS p FROM customers c LEFT JOIN customers_phones cp ON cp._id = c._id GROUP BY c.`address.country`
SELECT c.name, cp.phones FROM customers c LEFT JOIN customers_phones cp ON cp._id = c._id AND cp.phones_idx = 0 WHERE c._id < 8
SELECT c.name, COUNT(cp.phones) AS n FROM customers c LEFT JOIN customers_phones cp ON cp._id = c._id GROUP BY c._id, c.name HAVING n = 0
SELECT o.order_no, COUNT(oi.items_idx) AS n FROM orders o LEFT JOIN orders_items oi ON oi._id = o._id GROUP BY o.order_no HAVING n = 0
SELECT p._id, COUNT(oi._id) AS n FROM products p LEFT JOIN orders_items oi ON oi.`items.product_id` = p._id GROUP BY p._id HAVING COUNT(oi._id) < 2
SELECT p.category, SUM(CASE WHEN pt.tags = 'sale' THEN 1 ELSE 0 END) AS sale, SUM(CASE WHEN pt.tags = 'new' THEN 1 ELSE 0 END) AS new_ FROM products p LEFT JOIN products_tags pt ON pt._id = p._id GROUP BY p.category
SELECT MAX(CASE WHEN phones_idx = 0 THEN phones END) AS p0, MAX(CASE WHEN phones_idx = 1 THEN phones END) AS p1, _id FROM customers_phones GROUP BY _id HAVING _id < 6
SELECT status, COUNT(*) AS n FROM orders GROUP BY status HAVING n * 100 / (SELECT COUNT(*) FROM orders) > 20
SELECT status, SUM(total) AS s FROM orders GROUP BY status HAVING s > (SELECT SUM(total) FROM orders) / 5
SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id HAVING n = (SELECT MAX(c) FROM (SELECT COUNT(*) AS c FROM orders GROUP BY customer_id) t)
SELECT category, COUNT(*) AS n, AVG(price) AS a FROM products GROUP BY category HAVING a > (SELECT AVG(price) FROM products)
ordered: SELECT status, COUNT(*) AS n, (SELECT COUNT(*) FROM orders) AS t FROM orders GROUP BY status ORDER BY n DESC, status
SELECT x.status, x.n, y.n AS paid FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) x LEFT JOIN (SELECT status, COUNT(*) AS n FROM orders WHERE `shipping.method` = 'post' GROUP BY status) y ON y.status = x.status
SELECT x.y, x.n, x.n - COALESCE(y.n, 0) AS growth FROM (SELECT YEAR(date) AS y, COUNT(*) AS n FROM orders GROUP BY YEAR(date)) x LEFT JOIN (SELECT YEAR(date) + 1 AS y, COUNT(*) AS n FROM orders GROUP BY YEAR(date)) y ON y.y = x.y
SELECT a.m, a.s, b.s AS prev FROM (SELECT MONTH(date) AS m, SUM(total) AS s FROM orders WHERE YEAR(date) = 2024 GROUP BY MONTH(date)) a LEFT JOIN (SELECT MONTH(date) AS m, SUM(total) AS s FROM orders WHERE YEAR(date) = 2023 GROUP BY MONTH(date)) b ON b.m = a.m
SELECT t.customer_id, t.n, c.name, c.name AS nm FROM (SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id) t JOIN customers c ON c._id = t.customer_id WHERE t.n >= 5
SELECT c.name, t.s, t.s AS s2, t.s / (SELECT SUM(total) FROM orders) * 0 AS z FROM customers c JOIN (SELECT customer_id, SUM(total) AS s FROM orders GROUP BY customer_id) t ON t.customer_id = c._id WHERE c._id < 5
SELECT o.order_no, o.customer_id, o.customer_id AS cid, (SELECT name FROM customers c WHERE c._id = o.customer_id) AS nm FROM orders o WHERE o.order_no < 20240000006
SELECT p._id, p._id AS pid, p.name, (SELECT COUNT(*) FROM orders_items oi WHERE oi.`items.product_id` = p._id) AS n FROM products p WHERE p._id < 'P-0005'
SELECT oi._id, oi._id AS o2, oi.items_idx, (SELECT status FROM orders o WHERE o._id = oi._id) AS st FROM orders_items oi WHERE oi._id < '65a1b2c3d4e5f6a700000003'
SELECT cp._id, cp._id AS c2, (SELECT name FROM customers c WHERE c._id = cp._id) AS nm FROM customers_phones cp WHERE cp._id < 4
SELECT pt._id, pt._id AS p2, pt.tags, (SELECT price FROM products p WHERE p._id = pt._id) AS price FROM products_tags pt WHERE pt._id < 'P-0003'
SELECT _id, name, _id AS k, (SELECT COUNT(*) FROM products_tags pt WHERE pt._id = products._id) AS n FROM products WHERE _id < 'P-0005'
SELECT order_no, order_no AS o2, date, date AS d2, (SELECT 1) AS one FROM orders WHERE order_no < 20240000004
SELECT signup, signup AS s2, DATE(signup) AS d, (SELECT 1) AS one FROM customers WHERE _id < 4
SELECT vip, vip AS v2, (SELECT 1) AS one FROM customers WHERE _id < 6
SELECT order_no FROM orders WHERE DATE(date) IN ('2024-02-28', '2023-05-17')
SELECT order_no FROM orders WHERE DATE_FORMAT(date, '%Y-%m') = '2024-02'
SELECT COUNT(*) AS n FROM orders WHERE DATE_FORMAT(date, '%Y') = '2023' AND QUARTER(date) = 4
SELECT COUNT(*) AS n FROM orders WHERE CAST(date AS DATE) BETWEEN '2024-01-01' AND '2024-01-31'
SELECT COUNT(*) AS n FROM orders WHERE CAST(date AS DATE) >= CAST('2024-06-01' AS DATE)
SELECT COUNT(*) AS n FROM orders WHERE date >= CAST('2024-06-01' AS DATETIME)
SELECT COUNT(*) AS n FROM orders WHERE DATE(date) > DATE_SUB('2024-12-31', INTERVAL 2 MONTH)
SELECT COUNT(*) AS n FROM orders WHERE YEAR(date) = YEAR('2024-05-05') AND MONTH(date) = MONTH('2024-05-05')
SELECT COUNT(*) AS n FROM orders WHERE EXTRACT(YEAR_MONTH FROM date) = 202403
SELECT COUNT(*) AS n FROM orders WHERE DAYOFWEEK(date) = 1
SELECT COUNT(*) AS n FROM orders WHERE WEEKDAY(date) < 5 AND HOUR(date) BETWEEN 9 AND 17
SELECT COUNT(*) AS n FROM customers WHERE DATEDIFF('2024-01-01', signup) > 365
SELECT COUNT(*) AS n FROM customers WHERE TIMESTAMPDIFF(YEAR, signup, '2024-06-30') >= 2
SELECT COUNT(*) AS n FROM orders o JOIN customers c ON c._id = o.customer_id WHERE o.date < c.signup
SELECT COUNT(*) AS n FROM orders o JOIN customers c ON c._id = o.customer_id WHERE DATEDIFF(o.date, c.signup) < 30
SELECT o.order_no, TIMESTAMPDIFF(MONTH, c.signup, o.date) AS months FROM orders o JOIN customers c ON c._id = o.customer_id WHERE o.order_no < 20240000008
SELECT YEAR(date) AS y, COUNT(*) AS n FROM orders WHERE date >= '2023-07-01' GROUP BY YEAR(date) HAVING COUNT(*) > 10
SELECT DATE_ADD(DATE_FORMAT(date, '%Y-%m-01'), INTERVAL 1 MONTH) AS next_m, COUNT(*) AS n FROM orders GROUP BY 1
SELECT DATE(DATE_FORMAT(date, '%Y-%m-01')) AS m, COUNT(*) AS n FROM orders GROUP BY 1
SELECT DATE(date - INTERVAL (DAYOFMONTH(date) - 1) DAY) AS m, COUNT(*) AS n FROM orders GROUP BY 1
SELECT order_no, date + INTERVAL (order_no % 7) DAY AS a, INTERVAL (2) MONTH + date AS b, INTERVAL(order_no % 10, 3, 6) AS c FROM orders WHERE order_no < 20240000008
SELECT MIN(date) AS a, MAX(date) AS b, DATE(MIN(date)) AS c, DATE(MAX(date)) AS d FROM orders GROUP BY YEAR(date)
SELECT CAST(MIN(date) AS DATE) AS a, CAST(MAX(signup) AS DATE) AS b FROM orders o JOIN customers c ON c._id = o.customer_id
SELECT DATE(date) AS d, COUNT(*) AS n FROM orders GROUP BY DATE(date) HAVING COUNT(*) > 1
SELECT DATE(signup) AS d, COUNT(*) AS n FROM customers GROUP BY d HAVING n > 1
SELECT UNIX_TIMESTAMP(date) DIV 86400 AS day_no, COUNT(*) AS n FROM orders WHERE order_no < 20240000020 GROUP BY 1
SELECT FROM_UNIXTIME(UNIX_TIMESTAMP(date) - UNIX_TIMESTAMP(date) % 3600) AS h FROM orders WHERE order_no < 20240000006
SELECT t.k, t.n FROM (SELECT status AS k, COUNT(*) AS n, COUNT(*) AS m FROM orders GROUP BY status) t WHERE t.m > (SELECT 28)
SELECT t.k, t.n, t.m FROM (SELECT status AS k, COUNT(*) AS n, COUNT(*) * 2 AS m FROM orders GROUP BY status) t WHERE t.n > (SELECT COUNT(*) / 5 FROM orders)
SELECT t.k, t.a, t.b FROM (SELECT category AS k, MAX(price) AS a, MAX(price) AS b FROM products GROUP BY category) t ORDER BY t.a - (SELECT 0) DESC LIMIT 3
SELECT s.k, s.n FROM (SELECT t.k, t.n FROM (SELECT status AS k, COUNT(*) AS n FROM orders GROUP BY status) t WHERE t.n > 25) s WHERE s.n < (SELECT COUNT(*) FROM orders)
SELECT u.name, u.pts, u.pts2 FROM (SELECT name, loyalty_points AS pts, loyalty_points AS pts2 FROM customers WHERE _id < 10) u WHERE u.pts > (SELECT AVG(loyalty_points) FROM customers)
SELECT u.name, u.pts FROM (SELECT name, loyalty_points AS pts, loyalty_points + 0 AS p2 FROM customers) u WHERE u.p2 > (SELECT MAX(loyalty_points) - 500 FROM customers)
SELECT status, n FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) t WHERE n = (SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM orders GROUP BY status) u)
SELECT status, COUNT(*) AS n, COUNT(*) AS n2 FROM orders GROUP BY status HAVING COUNT(*) > (SELECT 28)
SELECT status, COUNT(*) AS n, COUNT(*) AS m FROM orders GROUP BY status HAVING m > 28 AND n < (SELECT 33)
SELECT o.status, COUNT(*) AS n, COUNT(*) AS m FROM orders o JOIN customers c ON c._id = o.customer_id GROUP BY o.status HAVING COUNT(*) > (SELECT 20)
SELECT oi.`items.product_id` AS p, SUM(oi.`items.qty`) AS q, SUM(oi.`items.qty`) AS q2 FROM orders_items oi GROUP BY oi.`items.product_id` HAVING SUM(oi.`items.qty`) > (SELECT 30)
SELECT tags, COUNT(*) AS n, COUNT(*) AS n2 FROM products_tags GROUP BY tags HAVING COUNT(*) >= (SELECT 8)
SELECT _id, COUNT(*) AS n, COUNT(*) AS n2 FROM customers_phones GROUP BY _id HAVING COUNT(*) > (SELECT 1)
ordered: SELECT status, COUNT(*) AS n, COUNT(*) AS m FROM orders GROUP BY status ORDER BY COUNT(*) + (SELECT 0) DESC, status
ordered: SELECT name, price, price AS p FROM products WHERE stock > 350 ORDER BY price * (SELECT 1), _id
SELECT name, price AS a, price AS b FROM products WHERE price > (SELECT AVG(price) * 2 FROM products)
SELECT name, price AS a, price AS b, price * (SELECT 2) AS c FROM products WHERE _id < 'P-0004'
SELECT a.status, a.n FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) a WHERE EXISTS (SELECT 1 FROM orders o WHERE o.status = a.status AND o.total > 4500)
SELECT a.status, a.n, a.n AS n2 FROM (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) a WHERE a.status IN (SELECT status FROM orders WHERE total > 4500)
SELECT CONCAT(FLOOR(total / 1000) * 1000, '-', FLOOR(total / 1000) * 1000 + 999) AS band, COUNT(*) AS n FROM orders GROUP BY 1
SELECT CONCAT(FLOOR(loyalty_points / 1000) * 1000, '+') AS band, COUNT(*) AS n FROM customers GROUP BY 1
SELECT CONCAT('#', order_no) AS label, CONCAT(customer_id, '/', status) AS k FROM orders WHERE order_no < 20240000006
SELECT CONCAT(`items.qty`, ' x ', `items.product_id`) AS line FROM orders_items WHERE _id = '65a1b2c3d4e5f6a700000002'
SELECT CONCAT(tags_idx + 1, '. ', tags) AS t FROM products_tags WHERE _id = 'P-0003'
SELECT CONCAT(phones_idx, ':', COALESCE(phones, '-')) AS p FROM customers_phones WHERE _id < 5
SELECT CONCAT(YEAR(date), '/', MONTH(date)) AS ym, COUNT(*) AS n FROM orders GROUP BY YEAR(date), MONTH(date)
SELECT CONCAT(category, ' (', COUNT(*), ')') AS label FROM products GROUP BY category
SELECT CONCAT(status, ': ', COUNT(*)) AS label, COUNT(*) AS n FROM orders GROUP BY status
SELECT CONCAT(c.`address.country`, ' / ', COUNT(DISTINCT c._id)) AS label FROM customers c JOIN orders o ON o.customer_id = c._id GROUP BY c.`address.country`
SELECT CONCAT(LEFT(name, 1), '.') AS i, COUNT(*) AS n FROM customers GROUP BY CONCAT(LEFT(name, 1), '.')
SELECT UPPER(status) AS s, LOWER(`shipping.method`) AS m, COUNT(*) AS n FROM orders GROUP BY UPPER(status), LOWER(`shipping.method`)
SELECT REPLACE(status, 'e', 'E') AS s, COUNT(*) AS n FROM orders GROUP BY 1
SELECT TRIM(name) AS n, LENGTH(TRIM(name)) = LENGTH(name) AS clean FROM customers WHERE _id < 8
SELECT SUBSTRING(`items.product_id`, 3) AS num, COUNT(*) AS n FROM orders_items GROUP BY 1 HAVING COUNT(*) > 5
SELECT CAST(SUBSTRING(`items.product_id`, 3) AS SIGNED) AS num, SUM(`items.qty`) AS q FROM orders_items GROUP BY 1 HAVING q > 20
SELECT CAST(SUBSTRING(_id, 3) AS SIGNED) % 2 AS odd, COUNT(*) AS n FROM products GROUP BY 1
SELECT LOCATE('e', tags) AS p, COUNT(*) AS n FROM products_tags GROUP BY 1
SELECT INSTR(email, '.') > 0 AS dotted, COUNT(*) AS n FROM customers GROUP BY 1
SELECT SUBSTRING_INDEX(SUBSTRING_INDEX(email, '@', -1), '.', 1) AS dom, COUNT(*) AS n FROM customers GROUP BY 1
SELECT RIGHT(phones, 2) AS tail, COUNT(*) AS n FROM customers_phones WHERE phones IS NOT NULL GROUP BY 1 HAVING n > 1
SELECT a.category, a.name, COUNT(*) AS rnk FROM products a JOIN products b ON b.category = a.category AND b.price >= a.price GROUP BY a.category, a.name HAVING COUNT(*) <= 2
SELECT a.customer_id, a.order_no, COUNT(*) AS rnk FROM orders a JOIN orders b ON b.customer_id = a.customer_id AND b.total >= a.total WHERE a.customer_id < 6 GROUP BY a.customer_id, a.order_no HAVING rnk = 1
SELECT a._id, a.name, b.name AS other FROM products a JOIN products b ON b._id = a._id WHERE a._id < 'P-0004'
SELECT a._id, a.total, b.status FROM orders a JOIN orders b ON a._id = b._id WHERE a.order_no < 20240000005
SELECT c1.name, c2.name AS same_city FROM customers c1 JOIN customers c2 ON c2.`address.city` = c1.`address.city` AND c2._id > c1._id WHERE c1._id < 20
SELECT a.tags, b.tags AS with_tag, COUNT(*) AS n FROM products_tags a JOIN products_tags b ON b._id = a._id AND b.tags > a.tags GROUP BY a.tags, b.tags HAVING COUNT(*) > 1
SELECT a._id, a.items_idx, b.items_idx AS next_idx FROM orders_items a JOIN orders_items b ON b._id = a._id AND b.items_idx = a.items_idx + 1 WHERE a._id < '65a1b2c3d4e5f6a700000006'
SELECT a._id, a.phones, b.phones AS other FROM customers_phones a JOIN customers_phones b ON b._id = a._id AND b.phones_idx <> a.phones_idx WHERE a._id < 10
SELECT o._id, o.order_no, oi.items_idx, oi.`items.qty` FROM orders o JOIN orders_items oi ON oi._id = o._id WHERE o.order_no < 20240000004
SELECT o.order_no, COUNT(*) AS nlines, SUM(oi.`items.qty`) AS q, MAX(oi.items_idx) AS last FROM orders o JOIN orders_items oi ON oi._id = o._id WHERE o.order_no < 20240000010 GROUP BY o.order_no
SELECT p.name, pt.tags, pt.tags_idx FROM products p JOIN products_tags pt ON pt._id = p._id WHERE p._id < 'P-0004'
SELECT c.name, cp.phones, cp.phones_idx FROM customers c JOIN customers_phones cp ON cp._id = c._id WHERE c._id < 6
SELECT c.name, cp.phones FROM customers c LEFT JOIN customers_phones cp ON cp._id = c._id WHERE cp.phones IS NULL
SELECT o.status, COUNT(DISTINCT o._id) AS orders, COUNT(oi.items_idx) AS nlines FROM orders o LEFT JOIN orders_items oi ON oi._id = o._id GROUP BY o.status
SELECT p.category, COUNT(pt.tags_idx) AS tags, COUNT(DISTINCT p._id) AS products, COUNT(pt.tags_idx) / COUNT(DISTINCT p._id) * 0 AS z FROM products p LEFT JOIN products_tags pt ON pt._id = p._id GROUP BY p.category
SELECT `shop`.`orders`.`status` AS `status`, count(*) AS `count` FROM `shop`.`orders` GROUP BY `shop`.`orders`.`status` ORDER BY `shop`.`orders`.`status` ASC LIMIT 2000
SELECT `shop`.`orders`.`status` AS `status`, sum(`shop`.`orders`.`total`) AS `sum` FROM `shop`.`orders` WHERE (`shop`.`orders`.`date` >= timestamp('2024-01-01 00:00:00') AND `shop`.`orders`.`date` < timestamp('2024-04-01 00:00:00')) GROUP BY `shop`.`orders`.`status` ORDER BY `sum` DESC, `shop`.`orders`.`status` ASC
SELECT str_to_date(concat(date_format(`shop`.`orders`.`date`, '%Y-%m'), '-01'), '%Y-%m-%d') AS `date`, count(*) AS `count` FROM `shop`.`orders` GROUP BY str_to_date(concat(date_format(`shop`.`orders`.`date`, '%Y-%m'), '-01'), '%Y-%m-%d') ORDER BY str_to_date(concat(date_format(`shop`.`orders`.`date`, '%Y-%m'), '-01'), '%Y-%m-%d') ASC
SELECT date(`shop`.`orders`.`date`) AS `date`, count(distinct `shop`.`orders`.`customer_id`) AS `count` FROM `shop`.`orders` GROUP BY date(`shop`.`orders`.`date`) ORDER BY date(`shop`.`orders`.`date`) ASC LIMIT 10
SELECT `Customers`.`address.country` AS `Customers__address.country`, count(*) AS `count` FROM `shop`.`orders` LEFT JOIN `shop`.`customers` `Customers` ON `shop`.`orders`.`customer_id` = `Customers`.`_id` GROUP BY `Customers`.`address.country` ORDER BY `count` DESC, `Customers`.`address.country` ASC
SELECT (floor((`shop`.`orders`.`total` / 500.0)) * 500.0) AS `total`, count(*) AS `count` FROM `shop`.`orders` GROUP BY (floor((`shop`.`orders`.`total` / 500.0)) * 500.0) ORDER BY (floor((`shop`.`orders`.`total` / 500.0)) * 500.0) ASC
SELECT avg(`shop`.`products`.`price`) AS `avg`, `shop`.`products`.`category` AS `category` FROM `shop`.`products` GROUP BY `shop`.`products`.`category` ORDER BY `avg` DESC
SELECT `source`.`status` AS `status`, `source`.`count` AS `count` FROM (SELECT `shop`.`orders`.`status` AS `status`, count(*) AS `count` FROM `shop`.`orders` GROUP BY `shop`.`orders`.`status`) `source` WHERE `source`.`count` > 28 LIMIT 1048575
SELECT `__subquery`.`k`, `__subquery`.`v` FROM (SELECT `status` AS `k`, SUM(`total`) AS `v` FROM `shop`.`orders` GROUP BY `status`) AS `__subquery` ORDER BY `__subquery`.`v` DESC LIMIT 3
SELECT SUM(`orders`.`total`) AS `sum:total:ok`, YEAR(`orders`.`date`) AS `yr:date:ok` FROM `orders` GROUP BY 2
SELECT `orders`.`status` AS `status`, SUM(`orders`.`total`) AS `sum:total:ok` FROM `orders` GROUP BY 1 HAVING (COUNT(1) > 0)
SELECT CAST(`orders`.`customer_id` AS CHAR) AS `cid`, COUNT(DISTINCT `orders`.`status`) AS `ctd:status:ok` FROM `orders` GROUP BY 1 HAVING COUNT(*) > 4
SELECT (CASE WHEN (`orders`.`total` < 1000) THEN 'Small' ELSE 'Large' END) AS `Size (group)`, SUM(1) AS `cnt:orders:ok` FROM `orders` GROUP BY 1
SELECT DATE_FORMAT(`orders`.`date`, '%Y-%m-01 00:00:00') AS `tmn:date:ok`, SUM(`orders`.`total`) AS `sum:total:ok` FROM `orders` GROUP BY 1
SELECT MIN(`orders`.`date`) AS `min:date:ok`, MAX(`orders`.`date`) AS `max:date:ok` FROM `orders`
SELECT `orders`.`status` AS `status` FROM `orders` GROUP BY 1 ORDER BY 1 ASC
SELECT `products`.`category` AS `category`, `products_tags`.`tags` AS `tags`, COUNT(1) AS `cnt` FROM `products` INNER JOIN `products_tags` ON (`products`.`_id` = `products_tags`.`_id`) GROUP BY 1, 2
SELECT SUM(`orders_items`.`items.qty`) AS `sum:qty:ok`, `orders_items`.`items.product_id` AS `pid` FROM `orders_items` GROUP BY 2 HAVING SUM(`orders_items`.`items.qty`) >= 20
ordered: SELECT DISTINCT `shop`.`orders`.`status` AS `status` FROM `shop`.`orders` ORDER BY `shop`.`orders`.`status` ASC LIMIT 1000
ordered: SELECT DISTINCT YEAR(date) AS y FROM orders ORDER BY y DESC
ordered: SELECT DISTINCT DATE_FORMAT(date, '%Y-%m') AS m FROM orders ORDER BY 1 LIMIT 5
ordered: SELECT DISTINCT tags FROM products_tags ORDER BY tags
ordered: SELECT DISTINCT `address.country` FROM customers WHERE `address.country` IS NOT NULL ORDER BY 1
ordered: SELECT DISTINCT category FROM products ORDER BY LENGTH(category), category
ordered: SELECT DISTINCT `items.qty` FROM orders_items ORDER BY `items.qty` DESC LIMIT 3
ordered: SELECT DISTINCT phones_idx FROM customers_phones WHERE phones_idx IS NOT NULL ORDER BY phones_idx
ordered: SELECT DISTINCT CASE WHEN price < 50 THEN 'a' WHEN price < 150 THEN 'b' ELSE 'c' END AS band FROM products ORDER BY band
ordered: SELECT DISTINCT c.`address.country` AS k FROM customers c JOIN orders o ON o.customer_id = c._id WHERE o.status = 'paid' AND c.`address.country` IS NOT NULL ORDER BY k LIMIT 4
SELECT COUNT(DISTINCT `address.city`) AS c, COUNT(DISTINCT `address.country`) AS k, COUNT(DISTINCT vip) AS v FROM customers
SELECT COUNT(DISTINCT tags) AS t, COUNT(DISTINCT tags_idx) AS i FROM products_tags WHERE _id < 'P-0010'
SELECT status, COUNT(DISTINCT DATE(date)) AS days, COUNT(DISTINCT MONTH(date)) AS months FROM orders GROUP BY status
SELECT `address.country`, COUNT(DISTINCT YEAR(signup)) AS years FROM customers GROUP BY `address.country`
ordered: SELECT status, COUNT(*) AS n, ROUND(100 * COUNT(*) / (SELECT COUNT(*) FROM orders), 2) AS pct FROM orders GROUP BY status ORDER BY n DESC, status LIMIT 3
ordered: SELECT category, COUNT(*) AS n, COUNT(*) / (SELECT COUNT(*) FROM products) * 0 AS z FROM products GROUP BY category ORDER BY n DESC, category LIMIT 2
ordered: SELECT tags, COUNT(*) AS n, ROUND(COUNT(*) * 100 / (SELECT COUNT(*) FROM products_tags), 1) AS pct FROM products_tags GROUP BY tags ORDER BY n DESC, tags LIMIT 4
ordered: SELECT `items.product_id` AS p, SUM(`items.qty`) AS q, ROUND(SUM(`items.qty`) * 100 / (SELECT SUM(`items.qty`) FROM orders_items), 2) AS pct FROM orders_items GROUP BY `items.product_id` ORDER BY q DESC, p LIMIT 5
ordered: SELECT _id, COUNT(phones) AS n, COUNT(phones) - (SELECT 1) AS extra FROM customers_phones GROUP BY _id ORDER BY n DESC, _id LIMIT 5
WITH t AS (SELECT status, COUNT(*) AS n FROM orders GROUP BY status) SELECT status, n, ROUND(n * 100 / (SELECT SUM(n) FROM t), 2) AS pct FROM t
WITH m AS (SELECT DATE_FORMAT(date, '%Y-%m') AS ym, SUM(total) AS s FROM orders GROUP BY 1) SELECT ym, s FROM m WHERE s > (SELECT AVG(s) FROM m)
WITH c AS (SELECT customer_id, COUNT(*) AS n, SUM(total) AS s FROM orders GROUP BY customer_id) SELECT n, COUNT(*) AS customers, ROUND(AVG(s), 2) AS avg_spend FROM c GROUP BY n
WITH x AS (SELECT `items.product_id` AS pid, SUM(`items.qty`) AS q FROM orders_items GROUP BY `items.product_id`) SELECT p.category, SUM(x.q) AS q FROM x JOIN products p ON p._id = x.pid GROUP BY p.category

# ---- CASE and COALESCE results of mixed types: ordered, grouped, compared ----
SELECT MIN(CASE WHEN 1=1 THEN DATE '2024-07-04' ELSE '2024-01-01' END) AS m FROM products
SELECT category, MAX(COALESCE(DATE '2024-07-04', name)) AS m FROM products GROUP BY category
SELECT MIN(IF(1=1, DATE '2024-07-04', 'x')) AS m, MAX(IFNULL(DATE '2024-07-04', 'x')) AS n FROM products
SELECT CONCAT(MAX(COALESCE(DATE '2024-07-04', 'x')), '!') AS m FROM products
SELECT MIN(CASE WHEN 1=0 THEN 'x' WHEN stock > 0 THEN DATE '2024-07-04' END) AS m FROM products
ordered: SELECT _id, CASE WHEN vip THEN loyalty_points ELSE 'z' END AS k FROM customers WHERE _id < 15 ORDER BY k, _id
SELECT CASE WHEN vip THEN loyalty_points ELSE 'z' END AS k, COUNT(*) AS n FROM customers WHERE _id < 30 GROUP BY k
SELECT _id FROM customers WHERE CASE WHEN vip THEN loyalty_points ELSE 'none' END = '4219'
SELECT _id FROM customers WHERE COALESCE(loyalty_points, 'none') > 4500
SELECT MAX(CASE WHEN vip THEN signup ELSE 'never' END) AS m FROM customers
SELECT SUM(CASE WHEN vip THEN 1 ELSE '0' END) AS s, MAX(IF(vip, loyalty_points, 'none')) AS m FROM customers
SELECT status, SUM(IF(total > 1000, total, '0')) AS s FROM orders GROUP BY status
SELECT AVG(COALESCE(loyalty_points, '0')) * 1 AS a, SUM(IFNULL(loyalty_points, 'x')) AS s FROM customers
SELECT status, COUNT(CASE WHEN total > 1000 THEN 'big' END) AS n, COUNT(IF(total > 1000, total, NULL)) AS m FROM orders GROUP BY status
ordered: SELECT LEAST(t1.date, DATE '2024-01-01') AS a, GREATEST(DATE(t1.date), TIMESTAMP '2023-01-01 10:00:00') AS b FROM orders t1 ORDER BY t1.date DESC LIMIT 3
ordered: SELECT order_no, GREATEST(DATE(date), date) AS a, LEAST(DATE(date), date, DATE '2023-06-01') AS b, GREATEST(DATE(date), '2024-01-01') AS c, LEAST(date, '2023-06-01 10:00:00') AS d FROM orders ORDER BY order_no LIMIT 12
ordered: SELECT GREATEST(signup, DATE '2021-06-01') AS a, COUNT(*) AS n FROM customers GROUP BY a ORDER BY a LIMIT 4
SELECT COUNT(*) AS n FROM orders WHERE GREATEST(DATE(date), DATE '2024-01-01') = DATE '2024-01-01'
SELECT COUNT(*) AS n FROM orders WHERE LEAST(date, DATE '2024-01-01') < '2023-06-01'
ordered: SELECT _id, COALESCE(signup, 0) AS a, IFNULL(DATE(signup), 1) AS b, IF(vip, signup, loyalty_points) AS c, CASE WHEN vip THEN DATE(signup) ELSE 2.5 END AS d FROM customers ORDER BY _id DESC LIMIT 5
ordered: SELECT _id, COALESCE(signup, vip) AS a, IF(_id > 3, DATE(signup), _id) AS b FROM customers ORDER BY _id LIMIT 6
ordered: SELECT COALESCE(signup, 0) AS a, COUNT(*) AS n FROM customers GROUP BY a ORDER BY a LIMIT 4
ordered: SELECT COALESCE(DATE(signup), 1.5) AS a FROM customers ORDER BY a DESC LIMIT 4
SELECT COUNT(*) AS n FROM customers WHERE COALESCE(signup, 0) > '2022'
ordered: SELECT IF(t2._id > 0, DATE '2024-07-04', t2.signup) AS a, IFNULL(DATE(t2.signup), t2.signup) AS b, COALESCE(NULL, DATE(t2.signup), t2.signup) AS c FROM customers t2 ORDER BY t2._id LIMIT 3
ordered: SELECT _id, IF(vip, DATE(signup), signup) AS a FROM customers ORDER BY a, _id LIMIT 6
ordered: SELECT _id, CASE WHEN vip THEN signup WHEN loyalty_points > 3000 THEN DATE(signup) ELSE NULL END AS a FROM customers ORDER BY _id LIMIT 8
SELECT MAX(IF(vip, DATE(signup), signup)) AS a, MIN(COALESCE(DATE(signup), signup)) AS b FROM customers
ordered: SELECT '2024-01-01' AS c FROM customers t1 UNION SELECT CASE WHEN 1 IN (t3.phones_idx, 20240000050) THEN DATE('2021-01-01') END FROM customers_phones t3 ORDER BY 1
ordered: SELECT COALESCE(CASE WHEN loyalty_points > 4000 THEN 'x' END, DATE(signup)) AS a, COUNT(*) AS n FROM customers GROUP BY a ORDER BY a LIMIT 6
SELECT COALESCE(CASE WHEN t3.phones_idx > 5 THEN 'x' END, DATE '2024-07-04', TIMESTAMP '2024-03-01 00:00:00') AS a FROM customers_phones t3 GROUP BY 'a'
ordered: SELECT IFNULL(`address.city`, DATE(signup)) AS a FROM customers ORDER BY a LIMIT 6
SELECT COUNT(*) AS n FROM customers_phones t1 WHERE (CASE WHEN t1.phones NOT IN ('x') THEN CASE TIMESTAMP '2024-03-01 00:00:00' WHEN NULL THEN '2024-01-01' WHEN '2023-06-15 12:00:00' THEN DATE '2024-07-04' END ELSE 1 END IN ('a', 'JP'))
SELECT COUNT(*) AS n FROM customers_phones t1 WHERE CASE WHEN t1.phones_idx > 0 THEN CASE 1 WHEN 2 THEN 'a' END ELSE 1 END IN ('1', 'a')
SELECT DATE_FORMAT(MAX(LEAST(TIMESTAMP '2024-03-01 00:00:00', '2021-01-01')), '%Y-%m-%d') AS a FROM products
SELECT DATE_FORMAT(MAX(CONCAT(DATE(date), '')), '%Y-%m-%d') AS a, YEAR(MIN(CONCAT(date, ''))) AS b, MONTH(MAX(GREATEST(date, '2024-01-01'))) AS c FROM orders
ordered: SELECT status, DATE_FORMAT(MAX(CAST(date AS CHAR)), '%Y-%m') AS a FROM orders GROUP BY status ORDER BY status

# ---- DISTINCT and ORDER BY over expressions, spans between two columns, case in texts ----
SELECT DISTINCT IFNULL(`address.city`, 'n/a') AS c FROM customers
SELECT DISTINCT YEAR(date) AS y, QUARTER(date) AS q FROM orders
SELECT COUNT(DISTINCT IFNULL(`shipping.method`, 'none')) AS n, COUNT(DISTINCT `shipping.cost` > 5) AS m FROM orders
ordered: SELECT _id, `address.city` FROM customers ORDER BY IFNULL(`address.city`, 'zzz'), _id LIMIT 8
ordered: SELECT order_no, `shipping.cost` FROM orders ORDER BY -`shipping.cost` DESC, order_no LIMIT 6
ordered: SELECT name FROM customers ORDER BY SUBSTRING_INDEX(name, ' ', -1), name LIMIT 6
SELECT o.order_no, TIMESTAMPDIFF(MONTH, c.signup, o.date) AS m, TIMESTAMPDIFF(YEAR, c.signup, o.date) AS y FROM orders o JOIN customers c ON c._id = o.customer_id WHERE o.order_no < 20240000012
SELECT _id, TIMESTAMPDIFF(MONTH, signup, DATE_ADD(signup, INTERVAL 13 MONTH)) AS m FROM customers WHERE _id < 6
SELECT UPPER(LEFT(status, 1)) AS s, COUNT(*) AS n FROM orders GROUP BY UPPER(LEFT(status, 1))
SELECT status, COUNT(*) AS n FROM orders WHERE status IN ('NEW', 'Paid')
SELECT status FROM orders WHERE status = 'NEW' LIMIT 1
differs: design: LIKE compares without regard to case, as under MySQL's default collations; LIKE ignores letter case unless written LIKE BINARY (MySQL follows the column's collation, binary here) :: SELECT COUNT(*) AS n FROM orders WHERE status LIKE 'N%'
SELECT MAX(DATEDIFF(o.date, c.signup)) AS m, MIN(DATEDIFF(o.date, c.signup)) AS n FROM orders o JOIN customers c ON c._id = o.customer_id
SELECT c.vip, MAX(DATEDIFF(o.date, c.signup)) AS a, SUM(TIMESTAMPDIFF(MONTH, c.signup, o.date)) AS m FROM orders o JOIN customers c ON c._id = o.customer_id GROUP BY c.vip
SELECT o.order_no, TIMESTAMPDIFF(QUARTER, c.signup, o.date) AS q, TIMESTAMPDIFF(MONTH, o.date, c.signup) AS back FROM orders o JOIN customers c ON c._id = o.customer_id WHERE o.order_no BETWEEN 20240000012 AND 20240000030

# ---- functions over two columns or a column-made argument ----
SELECT name, LEFT(name, stock % 7) AS a, RIGHT(name, stock % 5) AS b, LPAD(category, stock % 12, '*') AS c, REPEAT('-', stock % 4) AS d FROM products WHERE _id < 'P-0010'
SELECT name, SUBSTRING_INDEX(name, ' ', (stock % 3) - 1) AS a, LOCATE(LEFT(category, 1), name) AS b, INSTR(name, RIGHT(category, 1)) AS c FROM products WHERE _id < 'P-0010'
SELECT name, ROUND(price, stock % 3) AS r, TRUNCATE(price, stock % 3) AS t, POW(stock % 5, 2) AS p FROM products WHERE _id < 'P-0010'
SELECT name, GREATEST(price, stock) AS g, LEAST(price, stock, 100) AS l, GREATEST(name, category) AS s FROM products WHERE _id < 'P-0010'
SELECT order_no, GREATEST(total, `shipping.cost`) AS g, LEAST(total, `shipping.cost`) AS l FROM orders WHERE order_no < 20240000010
SELECT order_no, DATE_FORMAT(date, '%a %W %b %M %e %c %y %k %l %i %S %p') AS f FROM orders WHERE order_no < 20240000008
SELECT order_no, WEEK(date, 3) AS w3, WEEK(date, 5) AS w5, YEARWEEK(date, 1) AS yw FROM orders WHERE order_no < 20240000012
SELECT _id, GREATEST(signup, '2022-01-01') AS g, LEAST(signup, '2022-01-01 00:00:00') AS l FROM customers WHERE _id < 6
SELECT _id, IF(loyalty_points > 2000, loyalty_points, NULL) + 1 AS p, COALESCE(NULLIF(`address.city`, 'Lima'), 'other') AS c FROM customers WHERE _id < 8
SELECT order_no, ROUND(total * customer_id / 100, 1) AS r, ABS(customer_id - 30) AS a, SIGN(customer_id - 30) AS s FROM orders WHERE order_no < 20240000010
SELECT name, CONCAT_WS(category, 'a', 'b') AS w, CHAR_LENGTH(CONCAT(name, category)) AS n FROM products WHERE _id < 'P-0005'
SELECT name, ELT(stock % 3 + 1, 'a', 'b', 'c') AS e, FIELD(category, 'toys', 'books', 'garden') AS f FROM products WHERE _id < 'P-0010'
SELECT order_no, DATE_FORMAT(date, '%c %e %k %l %h %I %s') AS f FROM orders WHERE order_no < 20240000040
SELECT _id, DATE_FORMAT(signup, '%X-%V %x-%v %u %w %d') AS f FROM customers

# ---- paging past the end, ORDER BY NULL, quantified and nested subqueries ----
SELECT COUNT(*) AS n FROM (SELECT _id FROM orders LIMIT 0) t
SELECT COUNT(*) AS n FROM (SELECT _id FROM orders ORDER BY order_no LIMIT 1000 OFFSET 140) t
SELECT SUM(t.total) AS s FROM (SELECT total FROM orders ORDER BY order_no LIMIT 5 OFFSET 5) t
ordered: SELECT order_no FROM orders ORDER BY order_no LIMIT 3 OFFSET 148
ordered: SELECT order_no FROM orders ORDER BY order_no DESC LIMIT 2 OFFSET 1000
SELECT status FROM orders GROUP BY status ORDER BY NULL
ordered: SELECT status, COUNT(*) AS n FROM orders GROUP BY status HAVING n > 28 ORDER BY n DESC, status LIMIT 2 OFFSET 1
SELECT MAX(total) AS m, MIN(total) AS n FROM orders WHERE order_no > 30000000000
SELECT customer_id, MAX(total) AS m FROM orders WHERE customer_id IN (SELECT _id FROM customers WHERE vip) GROUP BY customer_id HAVING m > 2000
SELECT t.y, t.n, ROUND(t.n * 100 / (SELECT COUNT(*) FROM orders), 2) AS pct FROM (SELECT YEAR(date) AS y, COUNT(*) AS n FROM orders GROUP BY YEAR(date)) t
SELECT c.name FROM customers c WHERE c._id IN (SELECT o.customer_id FROM orders o WHERE o.total > (SELECT AVG(total) * 2 FROM orders))
SELECT c.name FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.date >= '2024-01-01')
SELECT o.order_no FROM orders o WHERE o.total >= ALL (SELECT o2.total FROM orders o2 WHERE o2.customer_id = o.customer_id)
SELECT o.order_no FROM orders o WHERE o.total < ANY (SELECT o2.total / 10 FROM orders o2 WHERE o2.customer_id = o.customer_id)

# ---- comma joins and OR-ed join conditions inside subqueries, uncorrelated IN beside joins, computed date bounds ----
SELECT name FROM customers WHERE 0 < (SELECT COUNT(*) FROM orders o, customers c2 WHERE o.customer_id = c2._id)
SELECT c.name FROM customers c WHERE EXISTS (SELECT 1 FROM orders o, orders_items oi, products p WHERE oi._id = o._id AND oi.`items.product_id` = p._id AND o.customer_id = c._id AND p.price > 100)
SELECT c.name, (SELECT COUNT(*) FROM orders o, customers c2 WHERE o.customer_id = c2._id AND c2.vip AND o.customer_id = c._id) AS n FROM customers c
SELECT c.name FROM customers c WHERE c._id IN (SELECT o.customer_id FROM orders o, customers c2 WHERE o.customer_id = c2._id AND c2.vip) AND c.loyalty_points > (SELECT AVG(c3.loyalty_points) FROM customers c3, orders o3 WHERE o3.customer_id = c3._id)
SELECT COUNT(*) AS n FROM orders o, customers c WHERE (o.customer_id = c._id AND c.vip) OR (o.customer_id = c._id AND o.total > 100)
SELECT o.order_no, c.name FROM orders o, customers c WHERE (o.customer_id = c._id AND c.vip) OR (o.status = 'new' AND o.customer_id = c._id AND c.loyalty_points IS NULL) OR (o.customer_id = c._id AND o.total > 2500)
SELECT order_no, (customer_id > 3 AND total > 100) OR (status = 'new' AND customer_id > 3) OR (customer_id > 3 AND customer_id < 9) AS f FROM orders
SELECT c.name FROM customers c WHERE EXISTS (SELECT 1 FROM orders o, customers c2 WHERE (o.customer_id = c2._id AND c2._id = c._id AND o.total > 2000) OR (o.customer_id = c2._id AND c2._id = c._id AND o.status = 'new'))
SELECT COUNT(*) AS n FROM customers c JOIN orders o ON o.customer_id = c._id WHERE c._id IN (SELECT customer_id FROM orders GROUP BY customer_id HAVING SUM(total) > 3000)
SELECT COUNT(*) AS n FROM customers c JOIN orders o ON o.customer_id = c._id JOIN orders_items oi ON oi._id = o._id WHERE c._id NOT IN (SELECT customer_id FROM orders WHERE customer_id IS NOT NULL GROUP BY customer_id HAVING SUM(total) > 3000)
SELECT COUNT(*) AS n FROM orders WHERE CAST(date AS DATE) >= DATE '2024-01-01' AND CAST(date AS DATE) < DATE '2024-01-01' + INTERVAL 3 MONTH
SELECT COUNT(*) AS n FROM orders WHERE CAST(date AS DATE) BETWEEN DATE '2023-06-01' AND DATE '2024-01-01' - INTERVAL 1 DAY
SELECT order_no FROM orders WHERE CAST(date AS DATE) <=> DATE '2024-02-27' + INTERVAL 1 DAY OR CAST(date AS DATE) = DATE '2024-03-01' + INTERVAL 1 DAY
SELECT o.order_no FROM orders o WHERE EXISTS (SELECT 1 FROM customers c WHERE c._id = o.customer_id AND c.vip)
SELECT o.order_no FROM orders o WHERE NOT EXISTS (SELECT 1 FROM customers c WHERE c._id = o.customer_id AND c.loyalty_points > 500)
SELECT o.order_no, (SELECT COUNT(*) FROM orders o2 WHERE o2.customer_id = o.customer_id) AS n, (SELECT MAX(o3.total) FROM orders o3 WHERE o3.status = o.status) AS m FROM orders o
SELECT o.order_no FROM orders o WHERE o.total > (SELECT AVG(o2.total) FROM orders o2 WHERE o2.customer_id = o.customer_id)
SELECT o.order_no, o.customer_id IN (SELECT o2.customer_id FROM orders o2 WHERE o2.status = o.status AND o2.total > 2000) AS a, o.customer_id NOT IN (SELECT o2.customer_id FROM orders o2 WHERE o2.status = o.status AND o2.total > 2000) AS b FROM orders o
SELECT c.name FROM customers c WHERE c._id NOT IN (SELECT o.customer_id FROM orders o WHERE o.status = 'new' AND o.total > c.loyalty_points)

# ---- statements once answered with an internal error ----
SELECT category, GROUP_CONCAT('') AS a, GROUP_CONCAT(REPEAT('A', 0) SEPARATOR ';') AS b, COUNT(*) AS n FROM products GROUP BY category
SELECT GROUP_CONCAT('') AS a FROM products WHERE stock > 390
SELECT _id, SECOND(CASE WHEN stock > 0 THEN '2021-01-01 10:11:12' ELSE '2021-01-01' END) AS s, HOUR(IF(stock > 100, '10:11:12', '2021-01-01 13:00:00')) AS h, MINUTE(CONCAT('10:', stock % 60, ':00')) AS m, MICROSECOND(CASE WHEN stock > 100 THEN '10:11:12.5' END) AS u FROM products WHERE _id < 'P-0008'
SELECT DISTINCT (SELECT MAX(1) FROM orders) - t2.loyalty_points AS d, t1._id FROM customers t2 LEFT JOIN customers_phones t1 ON FALSE
SELECT order_no, TIMESTAMPDIFF(HOUR, IF(o.order_no = 20240000001, o.date, DATE '2024-07-04'), o.date) AS h, DATE_SUB(IF(o.order_no = 20240000001, o.date, DATE '2024-07-04'), INTERVAL 1 DAY) AS d, DATE_ADD(CASE WHEN o.total > 500 THEN DATE '2024-01-31' ELSE o.date END, INTERVAL 1 MONTH) AS m FROM orders o WHERE order_no < 20240000010
SELECT MIN((SELECT MIN(stock) FROM products)) AS a, status, MAX((SELECT MAX(total) FROM orders) - total) AS b FROM orders GROUP BY status
SELECT CASE WHEN TIMESTAMP '2024-01-01 00:00:00' = '2024-01-01' THEN date ELSE 'x' END = 'x' AS a, CASE WHEN TIMESTAMP '2024-01-01 00:00:00' = '2024-01-01' THEN DATE '2024-01-01' ELSE 'x' END BETWEEN '2024-01-01' AND '2024-12-31' AS b, COUNT(*) AS n FROM orders GROUP BY 1, 2
SELECT c._id, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS n, (SELECT MAX(o.total) FROM orders o WHERE o.customer_id = c._id AND o.status <> 'cancelled') AS m FROM customers c
SELECT o.order_no, o.status NOT IN (SELECT o2.status FROM orders o2 WHERE o2.customer_id = o.customer_id AND o2._id <> o._id) AS u FROM orders o
SELECT o.order_no, o.`shipping.method` IN (SELECT o2.`shipping.method` FROM orders o2 WHERE o2.customer_id = o.customer_id AND o2._id <> o._id) AS i, o.`shipping.method` NOT IN (SELECT o2.`shipping.method` FROM orders o2 WHERE o2.customer_id = o.customer_id AND o2._id <> o._id) AS n FROM orders o
SELECT c._id FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.total > 100)
SELECT c._id FROM customers c WHERE c.loyalty_points > (SELECT 2 * SUM(o.total) FROM orders o WHERE o.customer_id = c._id)
SELECT _id, TIMESTAMP '2024-01-01 00:00:00' BETWEEN NULL AND CASE WHEN TIMESTAMP '2022-12-31 08:00:00' <=> DATE '2021-06-01' THEN TIMESTAMP '2024-01-01 00:00:00' WHEN stock >= 300 THEN NULL END AS b, 'a' BETWEEN 'b' AND CASE WHEN stock > 100 THEN NULL WHEN 1 = 0 THEN 'x' END AS c FROM products WHERE _id < 'P-0005'
SELECT d.k FROM (SELECT 1 AS k, 50 AS s UNION ALL SELECT 2, 500) d WHERE TIMESTAMP '2024-01-01 00:00:00' NOT BETWEEN NULL AND CASE WHEN TIMESTAMP '2022-12-31 08:00:00' <=> DATE '2021-06-01' THEN TIMESTAMP '2024-01-01 00:00:00' WHEN d.s >= 300 THEN NULL END OR d.k = 1
SELECT _id, 'a' >= CASE WHEN stock > 100 THEN NULL WHEN TIMESTAMP '2022-12-31 08:00:00' <=> DATE '2021-06-01' THEN 'x' END AS c FROM products WHERE _id < 'P-0005'
SELECT LENGTH(SPACE(qty)) AS n, CONCAT('[', SPACE(qty), ']') AS s FROM (SELECT `items.qty` AS qty FROM orders_items WHERE _id < 4 UNION ALL SELECT NULL UNION ALL SELECT -2 UNION ALL SELECT 0) d
differs: design: the collations do not pad, as MySQL 8's NO PAD ones; texts of spaces alone group by their length (MySQL's collations pad with spaces, so every one is one group) :: SELECT LENGTH(SPACE(`items.qty`)) AS n, COUNT(*) AS c FROM orders_items GROUP BY SPACE(`items.qty`)

# ---- uncorrelated IN and NOT IN over expressions and texts, CTEs read twice or by a correlated subquery, joins of two grouped sides ----
SELECT name FROM products WHERE price * 2 IN (SELECT price FROM products)
SELECT _id, loyalty_points + 0 IN (SELECT loyalty_points FROM customers WHERE vip) AS i, loyalty_points - 0 NOT IN (SELECT loyalty_points FROM customers WHERE vip) AS n FROM customers WHERE _id < 15
SELECT name FROM customers WHERE name IN (SELECT UPPER(name) FROM customers WHERE _id < 10)
SELECT name FROM customers WHERE LOWER(`address.country`) NOT IN (SELECT `address.country` FROM customers WHERE vip)
SELECT COUNT(*) AS n FROM orders WHERE customer_id NOT IN (SELECT _id FROM customers WHERE vip IS NULL)
SELECT COUNT(*) AS n FROM orders WHERE (customer_id, status) IN (SELECT customer_id, status FROM orders WHERE total > 1500)
SELECT COUNT(*) AS n FROM orders WHERE total IN (SELECT price FROM products) OR customer_id IN (SELECT _id FROM customers WHERE loyalty_points > 4000)
WITH ctr AS (SELECT customer_id AS c, status AS s, SUM(total) AS t FROM orders GROUP BY 1, 2) SELECT COUNT(*) AS n FROM ctr ctr1 WHERE ctr1.t > (SELECT AVG(t) FROM ctr ctr2 WHERE ctr1.s = ctr2.s)
WITH ctr AS (SELECT customer_id AS c, status AS s, SUM(total) AS t FROM orders GROUP BY 1, 2) SELECT ctr1.s, COUNT(*) AS n FROM ctr ctr1 WHERE EXISTS (SELECT 1 FROM ctr ctr2 WHERE ctr2.c = ctr1.c AND ctr2.s <> ctr1.s) GROUP BY ctr1.s
WITH w AS (SELECT customer_id AS k, COUNT(*) AS n FROM orders GROUP BY customer_id) SELECT COUNT(*) AS n, SUM(y.n * z.n) AS p FROM w y, w z WHERE y.k = z.k - 1
WITH g AS (SELECT _id, SUM(total) AS s FROM orders GROUP BY _id) SELECT COUNT(*) AS n, SUM(g.s) AS s FROM orders_items oi JOIN g ON g._id = oi._id
SELECT COUNT(*) AS n FROM (SELECT customer_id AS k, SUM(total) AS s FROM orders GROUP BY customer_id) a JOIN (SELECT _id AS k, MAX(loyalty_points) AS p FROM customers GROUP BY _id) b ON a.k = b.k
SELECT a.k, a.s, b.n FROM (SELECT status AS k, SUM(total) AS s FROM orders GROUP BY status) a LEFT JOIN (SELECT status AS k, COUNT(*) AS n FROM orders WHERE total > 1000 GROUP BY status) b ON a.k = b.k

# ---- object ids met by texts: by their lower-case digits, as the VARCHAR clients read ----
SELECT COUNT(*) AS n, SUM(_id = '65A1B2C3D4E5F6A700000001') AS u, SUM(_id <> '65A1B2C3D4E5F6A700000001') AS ne, SUM(_id > '65A1B2C3D4E5F6A700000001') AS g, SUM(_id = '65a1b2c3d4e5f6a700000001') AS l FROM orders
SELECT COUNT(*) AS n FROM orders WHERE _id = '65A1B2C3D4E5F6A700000001' OR _id IN ('65A1B2C3D4E5F6A700000002', '65a1b2c3d4e5f6a700000003')
SELECT COUNT(*) AS n FROM orders WHERE '65A1B2C3D4E5F6A700000003' >= _id
SELECT COUNT(*) AS n FROM orders o JOIN orders_items i ON o._id = i._id WHERE i._id = '65A1B2C3D4E5F6A700000001'
SELECT COUNT(*) AS n, SUM(UPPER(_id) = _id) AS u, SUM(CONCAT(_id) = UPPER(_id)) AS c, SUM(LOWER(_id) = _id) AS l FROM orders_items
ordered: SELECT _id, UPPER(_id) > _id AS g FROM orders WHERE UPPER(_id) >= _id OR _id < '65a1b2c3d4e5f6a700000004' ORDER BY _id

# ---- computed columns told apart by the letter case of their literals ----
SELECT SUM(name = 'hana garcia') AS a, SUM(name = 'Hana Garcia') AS b, MAX(CONCAT(name, 'x')) AS c, MAX(CONCAT(name, 'X')) AS d FROM customers
SELECT COUNT(*) AS n FROM customers GROUP BY 'a' HAVING MAX(CONCAT(name, 'x')) <> MAX(CONCAT(name, 'X'))
ordered: SELECT status, MAX(CONCAT(status, 'x')) AS a, MIN(REPLACE(status, 'e', 'E')) AS b, MIN(REPLACE(status, 'e', 'e')) AS c FROM orders GROUP BY status ORDER BY status
SELECT d.a, d.b FROM (SELECT MAX(CONCAT(name, 'x')) AS a, MAX(CONCAT(name, 'X')) AS b FROM customers) d

# ---- orderings and groupings of constant texts keep a table text's collation for the comparisons inside ----
ordered: SELECT CASE WHEN t1.`items.product_id` < 'a' THEN CAST(t3.order_no AS CHAR) ELSE 'x' END AS c4, CASE WHEN MIN('a') > 'b' THEN NULL END AS c5 FROM orders_items t1 JOIN orders t3 ON t1._id = t3._id GROUP BY 1 ORDER BY c5, c4 DESC
ordered: SELECT IF(d.name < 'b', d.k, 'z') AS k, COUNT(*) AS n FROM (SELECT 'a' AS k, name FROM customers UNION ALL SELECT 'B', name FROM customers) d GROUP BY 1 ORDER BY 1
ordered: SELECT IF(d.name >= 'a', 'y', d.k) AS f, d.k, COUNT(*) AS n FROM (SELECT 'a' AS k, name FROM customers UNION ALL SELECT 'B', name FROM customers UNION ALL SELECT 'c', 'zed' FROM customers) d GROUP BY 1, 2 ORDER BY 1, 2 DESC

# ---- a cast to CHAR takes the connection's collation ----
SELECT COUNT(*) AS n, SUM(CAST(name AS CHAR) = 'hana garcia') AS a, SUM(CONVERT(name, CHAR(50)) = 'hana garcia') AS b, SUM(CAST(name AS BINARY) = 'hana garcia') AS c, SUM(CAST(name AS CHAR) = name) AS d FROM customers
SELECT COUNT(*) AS n FROM orders_items t1 WHERE CAST(t1.`items.product_id` AS CHAR) <= 'books'
ordered: SELECT _id, CASE WHEN CONVERT(`items.product_id`, CHAR) <= 'books' THEN 'b' ELSE 'p' END AS c FROM orders_items WHERE _id < '65a1b2c3d4e5f6a700000003' ORDER BY _id, `items_idx`

# ---- TIME values: texts read as a TIME (TIMEDIFF, TIMESTAMP(d, t), EXTRACT of the clock's units) ----
SELECT order_no, HOUR(TIMEDIFF(CONCAT(DATE(date)), '10:00:00')) AS ah, MINUTE(TIMEDIFF(CONCAT(DATE(date)), '10:00:00')) AS am, TIMEDIFF(CONCAT(DATE(date)), '10:00:00') < '00:00:00' AS an, HOUR(TIMEDIFF('20240102', CONCAT(DATE(date)))) AS bh, SECOND(TIMEDIFF('20240102', CONCAT(DATE(date)))) AS bs, MINUTE(TIMEDIFF(CONCAT('1:', customer_id, 'x'), '00:00:30')) AS cm FROM orders WHERE order_no < 20240000006
SELECT TIMEDIFF('20240102', '2024-03-01') AS a, TIMEDIFF('2024-03-01', '10:00:00') AS b, TIMEDIFF('12:30x', '-1:00') AS c
differs: MariaDB reads a text that begins with no time as no TIME (NULL); MySQL's TIME reader starts from zero, 00:00:00 with a warning :: SELECT TIMEDIFF('P-0031', '10:00:00') AS d
SELECT _id, TIMESTAMP(signup, CONCAT(_id % 7, ' 10:00')) AS a, TIMESTAMP(DATE(signup), CONCAT(_id, ':30x')) AS b, TIMESTAMP(DATE(signup), CONCAT(_id, ':30')) AS c FROM customers WHERE _id < 6
SELECT _id, EXTRACT(HOUR FROM CONCAT(10 + _id % 3, '0102')) AS h, EXTRACT(MINUTE_SECOND FROM CONCAT(10 + _id % 3, '0102')) AS ms, EXTRACT(SECOND FROM CONCAT(_id, '0530')) AS s, EXTRACT(DAY FROM CONCAT(10 + _id % 3, '0102')) AS d FROM customers WHERE _id < 6
SELECT order_no, MINUTE(CONCAT(DATE(date))) AS a, SECOND(CONCAT(YEAR(date), '-13-01')) AS b, HOUR(CONCAT(customer_id, ':30x')) AS c, MINUTE(CONCAT(customer_id, ':30x')) AS d, EXTRACT(MINUTE FROM CONCAT(customer_id, ':30x')) AS e, MICROSECOND(CONCAT('1:2:3.5', status)) AS f FROM orders WHERE order_no < 20240000006
# A TIME orders by its span, also under GROUP BY and through a derived table
ordered: SELECT _id, CAST(stock % 60 - 30 AS TIME) AS t FROM products WHERE stock IS NOT NULL ORDER BY t, _id
ordered: SELECT _id, CAST(TIMEDIFF(CONCAT(stock % 24, ':', stock % 60), '19:30') AS TIME) AS t FROM products WHERE stock IS NOT NULL ORDER BY t DESC, _id LIMIT 12
ordered: SELECT t, COUNT(*) AS n FROM (SELECT CAST(TIMEDIFF(CONCAT(stock % 12, ':00'), '5:00:30') AS TIME) AS t FROM products) d GROUP BY t ORDER BY t
# A number past the TIME range that is no datetime is held at its end
SELECT _id, CAST(price * 1e13 AS TIME) AS a, CAST(-price * 1e13 AS TIME) AS b, CAST(stock * 1e12 AS TIME) AS c FROM products WHERE _id < 'P-0006'
# A text that goes on past a time is read as far as the time goes
SELECT _id, CAST(CONCAT(stock % 5, ' ', stock % 7, ' 3 4') AS TIME) AS a, CAST(CONCAT(stock % 50, '.') AS TIME) AS b, CAST(CONCAT(stock % 13, ' apples') AS TIME) AS c, MINUTE(CONCAT(stock % 9, ' ', stock % 24, ':', stock % 60, ' kg')) AS d FROM products WHERE _id < 'P-0008'
# TIME_TO_SEC of a text that goes on past a time
SELECT TIME_TO_SEC('2024-03-01') AS a, TIME_TO_SEC('12:30x') AS b, TIME_TO_SEC('20240102') AS c, TIME_TO_SEC('12:30:00.5x') AS d, TIME_TO_SEC('-5 kg') AS e
SELECT _id, CAST(TIME_TO_SEC(CONCAT(_id, ':30x')) AS SIGNED) AS a, CAST(TIME_TO_SEC(CONCAT(DATE(signup))) AS SIGNED) AS b, CAST(TIME_TO_SEC(CONCAT('-', _id, '2030 m')) AS SIGNED) AS c FROM customers WHERE _id < 5
# A TIME beside a date in a union is a DATETIME on the current date; a union of TIMEs sorts by span
SELECT CAST(date AS TIME) AS t FROM orders WHERE order_no < 20240000004 UNION ALL SELECT DATE(signup) FROM customers WHERE _id < 4
ordered: SELECT d FROM (SELECT CAST(stock % 60 - 30 AS TIME) AS d FROM products WHERE _id < 'P-0006' UNION SELECT TIMESTAMP '2024-01-01 10:00:00') x ORDER BY d
ordered: SELECT CAST(stock % 60 - 30 AS TIME) AS t FROM products WHERE _id < 'P-0006' UNION SELECT CAST(stock % 50 AS TIME) FROM products WHERE _id < 'P-0006' ORDER BY t
# ... also where the date side is a NULL of a date's type, pushed down too
SELECT CAST(1e0 AS TIME) AS c FROM products WHERE _id < 'P-0003' UNION ALL SELECT CAST(NULL AS DATETIME) FROM products WHERE _id < 'P-0002'
# GREATEST and LEAST of TIMEs, and their comparisons, go by the span: past 99 hours and below zero
SELECT _id, GREATEST(CAST(CONCAT(stock, ':00:00') AS TIME), TIME '99:00:00') g, LEAST(CAST(CONCAT(stock, ':00:00') AS TIME), TIME '99:00:00') l FROM products WHERE stock > 100
SELECT _id, GREATEST(CAST(stock % 60 - 30 AS TIME), TIME '00:00:10') g, LEAST(CAST(stock % 60 - 30 AS TIME), TIME '-00:00:05', TIME '00:00:01') l, GREATEST(CAST(stock % 60 - 30 AS TIME), TIME '00:00:10.25') gf, LEAST(CAST(stock % 60 - 30 AS TIME), TIME '-00:00:05.5') lf FROM products WHERE _id < 'P-0008'
ordered: SELECT _id, GREATEST(CAST(CONCAT(stock, ':00:00') AS TIME), TIME '99:00:00') g FROM products WHERE stock > 100 ORDER BY g, _id
SELECT g, l FROM (SELECT GREATEST(CAST(CONCAT(stock, ':00:00') AS TIME), TIME '99:00:00') g, LEAST(CAST(CONCAT(stock, ':00:00') AS TIME), TIME '99:00:00') l FROM products WHERE stock > 100) d WHERE g > TIME '300:00:00'
SELECT GREATEST(TIME '286:00:00', TIME '99:00:00') g, LEAST(TIME '-01:00:00', TIME '00:30:00') l, GREATEST(TIME '-01:00:00', TIME '00:30:00', NULL) n
SELECT t, COUNT(*) n FROM (SELECT GREATEST(CAST(CONCAT(stock % 3 * 100, ':00:00') AS TIME), TIME '99:00:00') t FROM products WHERE stock IS NOT NULL) d GROUP BY t
SELECT a._id FROM products a JOIN products b ON GREATEST(CAST(CONCAT(a.stock, ':00:00') AS TIME), TIME '150:00:00') = CAST(CONCAT(b.stock, ':00:00') AS TIME) WHERE a.stock > 100 AND b.stock > 100
SELECT _id, CAST(CONCAT(stock, ':00:00') AS TIME) IN (TIME '99:00:00', TIME '286:00:00.0', TIME '1:00:00', TIME '2:00:00', TIME '3:00:00', TIME '4:00:00', TIME '5:00:00', TIME '6:00:00', TIME '7:00:00', TIME '8:00:00', TIME '9:00:00', TIME '10:00:00', TIME '11:00:00', TIME '12:00:00', TIME '13:00:00', TIME '14:00:00', TIME '15:00:00', TIME '16:00:00', TIME '17:00:00', TIME '18:00:00', TIME '19:00:00', TIME '20:00:00', TIME '195:00:00') a FROM products WHERE stock > 100
SELECT _id, CAST(CONCAT(stock, ':00:00') AS TIME) <=> TIME '286:00:00' a, CAST(CONCAT(stock, ':00:00') AS TIME) > '99:00:00' b, CAST(CONCAT(stock, ':00:00') AS TIME) <> TIME '286:00:00.000' c, CAST(CONCAT(stock, ':00:00') AS TIME) NOT BETWEEN TIME '-5:00:00' AND TIME '200:00:00' d, CAST(stock % 60 - 30 AS TIME) >= TIME '-00:00:05' e FROM products WHERE stock > 100
SELECT _id, CAST(CONCAT(stock, ':00:00') AS TIME) > TIME '99:00:00' a, CAST(CONCAT(stock, ':00:00') AS TIME) = TIME '286:00:00' b, CAST(CONCAT(stock, ':00:00') AS TIME) BETWEEN TIME '99:00:00' AND TIME '300:00:00' c, CAST(CONCAT(stock, ':00:00') AS TIME) IN (TIME '99:00:00', TIME '286:00:00') d, CASE CAST(CONCAT(stock, ':00:00') AS TIME) WHEN TIME '286:00:00' THEN 'y' ELSE 'n' END e, NULLIF(CAST(CONCAT(stock, ':00:00') AS TIME), TIME '286:00:00.0') f FROM products WHERE stock > 100
SELECT _id, CAST(stock % 60 - 30 AS TIME) < TIME '00:00:05' a, CAST(stock % 60 - 30 AS TIME) BETWEEN TIME '-00:00:20' AND TIME '00:00:05' b, CAST(stock % 60 - 30 AS TIME) IN (TIME '-00:00:05', TIME '00:00:01') c, CASE CAST(stock % 60 - 30 AS TIME) WHEN TIME '-00:00:05' THEN 'y' ELSE 'n' END d, NULLIF(CAST(stock % 60 - 30 AS TIME), TIME '-00:00:05') e FROM products WHERE _id < 'P-0008'

# ---- ASCII punctuation under the connection's collation, day numbers near the year 1, case and bytes of binary strings ----
SELECT GREATEST('-3', '+30') AS g, LEAST('_', 'Z', 'a') AS l, '_' > 'z' AS u, '[' > 'Z' AS b, ':' > '9' AS c, '@' < 'A' AS d, '~' > '}' AS e, '`' > '^' AS f
ordered: SELECT d.c FROM (SELECT '+1' AS c UNION ALL SELECT '-1' UNION ALL SELECT '_a' UNION ALL SELECT 'Zz' UNION ALL SELECT '[b' UNION ALL SELECT '9x' UNION ALL SELECT ':y' UNION ALL SELECT 'a' UNION ALL SELECT '{' UNION ALL SELECT '`q') d ORDER BY d.c
SELECT MAX(d.c) AS mx, MIN(d.c) AS mn, COUNT(DISTINCT d.c) AS n FROM (SELECT '+1' AS c UNION ALL SELECT '-1' UNION ALL SELECT '_a' UNION ALL SELECT 'Zz' UNION ALL SELECT '[b' UNION ALL SELECT 'zZ') d
SELECT _id, FROM_DAYS(_id + 365) AS a, FROM_DAYS(367) AS b, FROM_DAYS(_id * 31 + 366) AS c, FROM_DAYS(366.6) AS d FROM customers WHERE _id < 5
SELECT order_no, UPPER(CAST('abc' AS BINARY)) AS u, LOWER(CAST('ABC' AS BINARY)) AS l, UPPER(CONCAT(CAST('x' AS BINARY), 'y')) AS c, LCASE(CAST(status AS BINARY)) AS s, UCASE(CAST(status AS BINARY)) AS t FROM orders WHERE order_no < 20240000004
SELECT LENGTH(CHAR(-2)) AS a, ASCII(CHAR(-2)) AS b, LENGTH(CHAR(-2, 65)) AS c, CHAR(4294967361) AS d, LENGTH(CHAR(256 * 256 * 256 * 2)) AS e, ASCII(CHAR(256 * 256 * 256 * 2)) AS f, LENGTH(CHAR(-129)) AS g
SELECT _id, CHAR(_id + 4294967360) AS a, LENGTH(CHAR(_id + 4294967360, _id + 64)) AS b, CHAR(_id - 4294967232) AS c FROM customers WHERE _id < 5
ordered: SELECT d.k AS k, c.name AS n FROM customers c CROSS JOIN (SELECT 'Emil' AS k UNION ALL SELECT 'books' UNION ALL SELECT '_x') d WHERE c._id < 4 ORDER BY d.k DESC, c.name

# ---- date arithmetic leaving the years 1 to 9999 pushed down, integer overflow, unread derived columns ----
SELECT _id, DATE_FORMAT(DATE_SUB(signup, INTERVAL 2021 YEAR), '%Y-%m-%d %T') AS a, DATE_ADD(signup, INTERVAL _id * 4000 YEAR) AS b, DATE_FORMAT(DATE_SUB(signup, INTERVAL 24250 MONTH), '%Y-%m-%d %T') AS c, DATE_FORMAT(TIMESTAMPADD(QUARTER, -8085, signup), '%Y-%m-%d %T') AS d, LAST_DAY(DATE_SUB(signup, INTERVAL 2021 YEAR)) AS e, DATE_SUB(signup, INTERVAL 4219 YEAR) AS f FROM customers WHERE _id < 8
SELECT order_no, DATE_ADD(date, INTERVAL order_no YEAR) AS a, DATE_SUB(date, INTERVAL order_no MONTH) AS b, COUNT(*) AS n FROM orders WHERE DATE_ADD(date, INTERVAL 8000 YEAR) IS NULL AND order_no < 20240000009 GROUP BY order_no, a, b
error: SELECT COUNT(*) AS n FROM orders WHERE order_no * order_no > 5
error: SELECT customer_id, SUM(order_no + 9223372036854775807 - order_no) AS s FROM orders GROUP BY customer_id
error: SELECT -9223372036854775807 - order_no AS d FROM orders WHERE order_no < 20240000003
SELECT order_no, order_no * 455000000 AS a, -order_no * 3 AS b, order_no - 9223372036854775807 AS c, 9223372036854775807 - order_no * 2 AS d FROM orders WHERE order_no < 20240000004 AND order_no * 455000000 > 0
SELECT -4 AS m, d.k FROM (SELECT order_no AS k, EXP(order_no) AS c, order_no * 1000000000 AS b FROM orders) d WHERE d.k < 20240000004
SELECT COUNT(*) AS n FROM (SELECT EXP(stock * 10) AS e FROM products) d WHERE d.e IS NULL AND FALSE
SELECT e.k, COUNT(*) AS n FROM (SELECT d.k, d.c + 1 AS c2 FROM (SELECT customer_id AS k, POW(order_no, 40) AS c FROM orders) d) e WHERE e.k < 4 GROUP BY e.k
error: SELECT COUNT(*) AS n FROM (SELECT DISTINCT status, EXP(order_no) AS c FROM orders) d
error: SELECT COUNT(*) AS n FROM (SELECT customer_id, MAX(EXP(order_no)) AS c FROM orders GROUP BY customer_id) d

# ---- equal decimals of other places as keys, integers of both signs beside BIGINT UNSIGNED ----
SELECT x, COUNT(*) AS n FROM (SELECT 0.5 AS x UNION ALL SELECT 10.0 / 20 UNION ALL SELECT 0.50) d GROUP BY x
SELECT DISTINCT x FROM (SELECT 1 AS x UNION ALL SELECT 1.0 UNION ALL SELECT 2 / 2) d
SELECT COUNT(*) AS n FROM (SELECT DISTINCT stock / 2 AS h FROM products UNION ALL SELECT stock * 0.5 FROM products) d GROUP BY h HAVING COUNT(*) > 2
SELECT CAST(NULL AS UNSIGNED) AS x UNION SELECT -4
SELECT CAST(stock AS UNSIGNED) AS x FROM products WHERE stock > 390 UNION ALL SELECT -4 UNION ALL SELECT CAST(-1 AS UNSIGNED)
SELECT _id, COALESCE(CAST(NULL AS UNSIGNED), -stock) AS c, IF(stock > 300, CAST(stock AS UNSIGNED), -4) AS i, CASE WHEN stock < 0 THEN CAST(1 AS UNSIGNED) ELSE -4 END AS w FROM products WHERE _id < 4
SELECT _id, GREATEST(CAST(stock AS UNSIGNED), stock - 300) AS g, LEAST(CAST(stock AS UNSIGNED), stock - 300, 5) AS l, GREATEST(CAST(1 AS UNSIGNED), -4) AS gc, LEAST(CAST(-1 AS UNSIGNED), 0) AS lc FROM products WHERE _id < 4
SELECT CONCAT(COALESCE(NULL, 0.1, 0.25)) AS c, CONCAT(IF(1, 0.1, 0.25)) AS i, CONCAT(CASE WHEN 1 THEN 1 ELSE 0.25 END) AS w, CONCAT(IFNULL(0.1, 0.25), '') AS f FROM products WHERE _id = (SELECT MIN(_id) FROM products)
SELECT (SELECT AVG(DISTINCT 1.5) FROM products) AS a, (SELECT AVG(DISTINCT 0.25) FROM customers WHERE vip) AS b
SELECT _id, ROUND(stock * 1.5, 100) AS r, TRUNCATE(stock * 1.5, 100) AS t, TRUNCATE(stock * 1.5, 34) AS u, ROUND(0.5, 100) / 10.0 AS q, ROUND(0.5, '100') / 10.0 AS s, ROUND(stock * 0.1234567890123456789012345, 22) AS m FROM products WHERE _id < 4
SELECT SUM(DISTINCT COALESCE(0.5 / -3.75)) / 1.25 AS s, COALESCE(0.5 / -3.75) / 1.25 AS c, -(CONVERT(1, UNSIGNED)) / 1.5 AS n, CONCAT(-(CAST(stock AS UNSIGNED))) AS t, -(CAST(stock AS UNSIGNED)) * 2 AS m FROM products WHERE _id = (SELECT MIN(_id) FROM products)

# ---- texts read as dates, and the fractional digits of a datetime chosen among others ----
ordered: SELECT _id, LAST_DAY(CASE WHEN _id > 3 THEN signup ELSE 20240101 END) AS a, CAST(CONCAT('2024010', _id) AS DATE) AS b, CAST(CONCAT('2024-1-', _id) AS DATE) AS c, CAST(CONCAT('2024/01/0', _id) AS DATETIME) AS d, DATE(IF(vip, signup, DATE(signup))) AS e FROM customers WHERE _id < 7 ORDER BY _id
SELECT COUNT(*) AS n FROM customers WHERE _id < 13 AND CAST(CONCAT('2020', LPAD(_id, 2, '0'), '01') AS DATE) < '2020-07-01'
SELECT GREATEST(TIMESTAMP '2021-01-01 00:00:00', '20240102') AS c FROM products UNION SELECT 'a' FROM products
SELECT LEAST(TIMESTAMP '2021-01-01 00:00:00' - INTERVAL 89 DAY, '2024-01-02') AS c FROM products UNION SELECT stock FROM products WHERE stock < 5
SELECT CONCAT(COALESCE(TIMESTAMP '2021-01-01 00:00:00', TIMESTAMP '2024-01-01 00:00:00.250')) AS a, CONCAT(MIN(COALESCE(TIMESTAMP '2021-01-01 00:00:00', signup))) AS b, CONCAT(MAX(IFNULL(DATE '2021-01-01', signup))) AS c FROM customers
SELECT CONCAT(d.k1) AS a, t.stock FROM (SELECT TIMESTAMP '2021-01-01 00:00:00' AS k1 UNION ALL SELECT DATE_ADD(DATE(signup), INTERVAL 1 HOUR) FROM customers WHERE _id < 3) d JOIN products t ON t.stock < 3
SELECT CONCAT(d.k1) AS a, t.stock FROM (SELECT TIMESTAMP '2021-01-01 00:00:00' AS k1 UNION ALL SELECT signup FROM customers WHERE _id < 3) d JOIN products t ON t.stock < 3
SELECT CONCAT(k1) AS a FROM (SELECT TIMESTAMP '2021-01-01 00:00:00' AS k1 UNION SELECT signup FROM customers WHERE _id < 3) d

# ---- a text that begins with a date reads as it; compact digits read as YYMMDD, YYYYMMDD, YYMMDDhhmmss ----
SELECT DATE('2024-04-30--1') AS a, LAST_DAY('2021-06-01 00:00-a') AS b, CAST('010407' AS DATETIME) AS c, DATE('2024-04-30xyz') AS d, TIMESTAMP('240430') AS e, CAST('0104071' AS DATETIME) AS f, CONVERT('20011', DATE) AS g, CAST('2024^04^30 10+20+30' AS DATETIME) AS h, DATE('2024.4.30 junk') AS i
SELECT YEAR('240430') AS a, MONTH('2024-04-30 junk') AS b, EXTRACT(DAY FROM '2024.04.30') AS c, DATEDIFF('240430', '2024^04^01') AS d, TO_DAYS('240430') AS e, DAYOFWEEK('2024-04-30 junk') AS f, DATE_FORMAT('240430', '%Y-%m-%d') AS g, WEEK('240430') AS h, UNIX_TIMESTAMP('240430') AS i, QUARTER('2024043012') AS j
SELECT CAST('010407123456' AS DATETIME) AS a, CAST('20010407123456' AS DATETIME) AS b, CAST('991231' AS DATE) AS c, CAST('700101' AS DATE) AS d, CAST('691231' AS DATE) AS e, CAST('2404301234' AS DATETIME) AS f, CAST('2001-04-07x12:34:56' AS DATETIME) AS g, CAST('2001-04-07 12:34:56 xyz' AS DATETIME) AS h, CAST('2001-04-07 12' AS DATETIME) AS i, CAST('2024043' AS DATE) AS j, CAST('202404' AS DATE) AS k
SELECT CAST('\t2024-04-30\n10:00:00' AS DATETIME) AS a, DATE('\n240430\t') AS b, CAST('2020-01-31 10:00:00.5 x' AS DATETIME) AS c
SELECT DATE(DATE_ADD('240430', INTERVAL 1 DAY)) AS a, DATE(SUBDATE('2024-04-30xyz', 1)) AS b, DATE(TIMESTAMPADD(MONTH, 1, '0104071')) AS c, DATE_FORMAT(ADDDATE('2024.02.29 junk', INTERVAL 1 YEAR), '%Y-%m-%d') AS d
SELECT DATE '2024-04-30' = '240430' AS a, DATE '2024-04-30' = '2024-04-30xyz' AS b, TIMESTAMP '2024-04-30 00:00:00' = '240430' AS c, CAST('240430' AS DATE) = DATE '2024-04-30' AS d, DATE '2024-04-30' < '2024.05.01' AS e
SELECT order_no, date > '240601' AS a, DATE(date) = '2024-06-01xyz' AS b, DATE(date) BETWEEN '240101' AND '2024-06-30 junk' AS c FROM orders WHERE order_no < 20240000010
SELECT order_no FROM orders WHERE date >= '240601' AND date < '2024-07-01 junk'
SELECT COUNT(*) AS n FROM orders WHERE DATE(date) IN ('240601', '2024-06-02x', '20240603')
SELECT _id, CAST(CONCAT('2401', LPAD(_id, 2, '0')) AS DATE) AS a, DATE(CONCAT('2024-01-0', _id, 'x')) AS b, CAST(CONCAT(DATE(signup), '--', _id) AS DATE) AS c, LAST_DAY(CONCAT(DATE(signup), ' junk')) AS d, YEAR(CONCAT(_id, '0101')) AS e FROM customers WHERE _id < 8
SELECT _id FROM customers WHERE signup < CONCAT('2', _id, '0601') AND _id < 20
SELECT DATE(CONCAT(DATE(signup), 'x')) AS d, COUNT(*) AS n FROM customers GROUP BY 1
SELECT HOUR('2024.04.30 10:20:30') AS a, SECOND('2024-04-30 10.20.30') AS b, MICROSECOND('2024.04.30 10:20:30.5') AS c, MINUTE('2024.04.30 10:20') AS d, EXTRACT(HOUR_SECOND FROM '2024.04.30 10:20:30') AS e, HOUR('2024.04.30 25:00:00') AS f, HOUR('01.02.03 04:05:06') AS g
SELECT order_no, HOUR(DATE_FORMAT(date, '%Y.%m.%d %H.%i.%s')) AS h, SECOND(DATE_FORMAT(date, '%Y.%m.%d %H:%i:%s')) AS s, MINUTE(CONCAT(DATE_FORMAT(date, '%y%m%d'), ' ', DATE_FORMAT(date, '%H.%i'))) AS m FROM orders WHERE order_no < 20240000008
SELECT order_no, DATE(date) = CONCAT(DATE(date), ' junk') AS a, date <= CONCAT(DATE_FORMAT(date, '%y%m%d'), '') AS b, LAST_DAY(CONCAT(DATE_FORMAT(date, '%y%m%d'), '')) AS c FROM orders WHERE order_no < 20240000008
SELECT DATE_FORMAT(date, '%y%m%d') AS k, MIN(CAST(DATE_FORMAT(date, '%y%m%d') AS DATE)) AS d FROM orders GROUP BY 1
differs: MySQL's own reading; MariaDB is the one that differs; MySQL takes a run of delimiters as one, also between the date and the time (the hour is 1, 10), and allows a blank only there and after the fraction ('10 :00', '10:00 PM' are no datetime) :: SELECT CAST('2024-04-30--1' AS DATETIME) AS a, CAST('2024-04-30 - 10:00' AS DATETIME) AS b, CAST('2024-04-30 10:00 PM' AS DATETIME) AS c, CAST('2020-01-31 10 :00:00' AS DATETIME) AS d, DATE_FORMAT(DATE_SUB('2024-04-30--1', INTERVAL 1 HOUR), '%T') AS e
differs: MySQL's own reading; MariaDB is the one that differs; a run of digits followed by other text is a year of those digits, past any year, so no date (MariaDB reads 20240430x as 2024-04-30) :: SELECT QUARTER('20240430xyz') AS a, CAST('20240430 10:00' AS DATETIME) AS b
differs: deliberate: the dravosql conversion mode reads a text that begins with two slash-parted numbers as month/day/year; MySQL reads year/month/day (12/31/2020 is no date, 1/2/3 is 0001-02-03) :: SELECT CAST('12/31/2020' AS DATE) AS a, CAST('1/2/3' AS DATE) AS b

# ---- doubles whose type fixes their decimals, FLOATs chosen beside DOUBLEs, remainders of integers ----
SELECT TRUNCATE(1e0, 0) / 99.99 AS a, TRUNCATE(1.5e0, 0) * 1.25 AS b, TRUNCATE(-0.5e0, 0) * 1.5 AS z
SELECT _id, CASE WHEN TRUE THEN 10.0 ELSE 0.5 / 1.25 END / TRUNCATE(price, 0) AS a, TRUNCATE(price, 0) / 7.5 AS q, TRUNCATE(price, 0) * 1.25 AS p, -TRUNCATE(price, 0) / 3.0 AS n, ABS(TRUNCATE(price, 0) - 0.5) AS d, TRUNCATE(price, 0) / 3 AS i FROM products
SELECT category, SUM(TRUNCATE(price, 0) / 7.0) AS s, MAX(TRUNCATE(price, 0) * 0.5) AS m, AVG(TRUNCATE(price, 0)) AS v FROM products GROUP BY category
SELECT d._id, d.q, d.q * 2 AS r FROM (SELECT _id, TRUNCATE(price, 0) / 9.99 AS q FROM products) d
SELECT TRUNCATE(price, 0) / 9.99 AS q FROM products UNION SELECT CEIL(stock) / 3.5 FROM products
differs: MariaDB fixes no decimals for FLOOR and CEIL of a double, so an average of one shows four (132.9482) and a quotient of one six; MySQL's FLOOR and CEIL of a double are doubles of unfixed decimals, as here :: SELECT category, AVG(FLOOR(price)) AS v, AVG(CEIL(price)) AS c, MIN(FLOOR(price)) / 9.99 AS q FROM products GROUP BY category
SELECT _id, IFNULL(CAST(price AS FLOAT), 1.5) AS a, IFNULL(CAST(price AS FLOAT), price) AS b, COALESCE(CAST(price AS FLOAT), 1e0) AS c, CASE WHEN stock > 100 THEN CAST(price AS FLOAT) ELSE price END AS d, IF(stock > 100, CAST(stock AS FLOAT), 0.5) AS e FROM products
SELECT IFNULL(CAST(1.1 AS FLOAT), 1.5) AS a, COALESCE(NULL, CAST(2.2 AS FLOAT), 1e0) AS b
SELECT MOD(-1, 3) / 1.5 AS a, MOD(1, 3) / 1.5 AS b, -1 % 3 / 1.5 AS c, MOD(-1, 3) AS d, MOD(-1, 3) + 0.5 AS e, MOD(9007199254740993, 10) AS f
SELECT 1.5 < MOD(CHAR_LENGTH(CURDATE()), 2) AS a, 1.5 < MOD(LENGTH(CURDATE()), 2) AS b, MOD(CHAR_LENGTH(CURDATE()), 3) * 0.5 AS c
SELECT _id, MOD(-stock, 3) / 1.5 AS a, MOD(stock, 7) AS b, stock % -7 AS c, MOD(stock, 7) / 1.5 AS d FROM products
SELECT MOD(TRUE, 2) AS a, MOD(TRUE, 2) / 1.5 AS b, 0.5 < MOD(TRUE, 2) AS c, TRUE % 2 AS d, 0.5 < TRUE % 2 AS e
SELECT _id, 0.5 < MOD(vip, 2) AS b, MOD(vip, 2) / 1.5 AS c FROM customers
SELECT AVG(DISTINCT 0.1) / 6 AS a, AVG(0.1) / 6 AS b, AVG(0.1) AS c, SUM(DISTINCT 0.1) / 6 AS d FROM products
SELECT category, AVG(DISTINCT stock * 0.1) / 7 AS a, AVG(stock * 0.01) AS c FROM products GROUP BY category
SELECT (SELECT TRUNCATE(1e0, 0) / 99.99) AS a, (SELECT MAX(TRUNCATE(price, 0) / 9.99) FROM products) AS m
SELECT q._id, (SELECT MAX(TRUNCATE(p.price, 0) / 9.99) FROM products p WHERE p._id = q._id) AS a FROM products q

# ---- remainders with a BIGINT UNSIGNED operand, ROUND and TRUNCATE to places of a column ----
SELECT MOD(CAST(5 AS UNSIGNED), 2) AS a, MOD(CAST(5 AS UNSIGNED), 2) / 1.5 AS b, CAST(5 AS UNSIGNED) % -2 AS c, MOD(-5, CAST(2 AS UNSIGNED)) AS d, MOD(CAST(18446744073709551615 AS UNSIGNED), 10) AS e
SELECT _id, MOD(CAST(stock AS UNSIGNED), 7) AS a, MOD(-stock, CAST(7 AS UNSIGNED)) AS b, MOD(CAST(stock AS UNSIGNED), -4) / 1.5 AS c, CAST(stock AS UNSIGNED) % 2.5 AS d FROM products WHERE stock >= 0
SELECT MOD(-stock, CAST(7 AS UNSIGNED)) AS m, COUNT(*) AS n FROM products WHERE stock > 0 GROUP BY MOD(-stock, CAST(7 AS UNSIGNED))
SELECT _id, items_idx, ROUND(10.0, items_idx) AS a, ROUND(10.123, items_idx) AS b, TRUNCATE(10.987, items_idx) AS c, ROUND(10.55, -items_idx) AS d, ROUND(10.5, items_idx - 1) AS e FROM orders_items
SELECT _id, items_idx, CONCAT(ROUND(10.0, items_idx)) AS a, ROUND(10.0, items_idx) / 3 AS b, ROUND(`items.qty` * 1.25, items_idx) AS c FROM orders_items
SELECT -1 AS a, UNIX_TIMESTAMP(NULL) AS b FROM products UNION DISTINCT SELECT 0, -4
SELECT UNIX_TIMESTAMP(CAST(signup AS DATETIME)) AS u FROM customers WHERE _id < 4 UNION ALL SELECT -4 UNION ALL SELECT _id - 5 FROM customers WHERE _id < 3

# ---- numbers past the 64-bit range made SIGNED or UNSIGNED ----
SELECT CAST(1e19 AS SIGNED) AS a, CAST(-1e19 AS SIGNED) AS b, CAST(1e19 AS UNSIGNED) AS c, CAST(9223372036854775807.5 AS SIGNED) AS d, CAST(18446744073709551616 AS UNSIGNED) AS e, CAST('10000000000000000000' AS UNSIGNED) AS f, CAST('18446744073709551616' AS UNSIGNED) AS g, CAST(12345678901234567890.5 AS UNSIGNED) AS h
SELECT _id, CAST(price * 1e17 AS SIGNED) AS a, CAST(price * -1e17 AS SIGNED) AS b, CAST(price * 1e17 AS UNSIGNED) AS c, CONVERT(price * 1e30, SIGNED) AS d, CAST(price * 1e18 AS SIGNED) > 0 AS e FROM products WHERE price > 93
SELECT order_no, CAST(total * 100000000000000000000 AS SIGNED) AS a, CAST(-total * 100000000000000000000 AS SIGNED) AS b, CAST(total * 100000000000000000000 AS UNSIGNED) AS c FROM orders WHERE total > 0
SELECT COUNT(*) AS n FROM products WHERE CAST(price * 1e17 AS SIGNED) > 0 AND price > 93
peer: the test peer's $convert to a long refuses a double between 2^53 and 2^63, which the database converts, so it gives 0 :: SELECT _id, CAST(price * 1e16 AS SIGNED) AS a FROM products WHERE price > 20
SELECT _id, CAST(loyalty_points * 1e0 AS SIGNED) AS a, CAST(loyalty_points * -1e17 AS SIGNED) AS b, CAST(loyalty_points * 1e17 AS SIGNED) AS c FROM customers WHERE loyalty_points IS NULL OR _id < 4
SELECT CAST(18446744073709551615 AS UNSIGNED) DIV 10 AS a, CAST(10000000000000000001 AS UNSIGNED) DIV 3 AS b, CAST(9007199254740993 AS UNSIGNED) DIV 1 AS c, CAST(stock AS UNSIGNED) DIV 7 AS d FROM products WHERE _id = 'P-0001'
SELECT MIN(~stock) AS n, MAX(~stock) AS x, MAX(~stock) > 18446744073709551000 AS b FROM products
SELECT ~stock AS d, ~stock + 1 AS e, ~stock DIV 2 AS g FROM products WHERE _id < 'P-0004'
error: SELECT -(~stock) AS f FROM products WHERE _id < 'P-0004'
SELECT ~stock AS u FROM products WHERE _id < 'P-0003' UNION ALL SELECT -1 UNION ALL SELECT MOD(CAST(5 AS UNSIGNED), 3)
SELECT COALESCE(~stock, -1) AS c, IF(stock > 300, MOD(CAST(stock AS UNSIGNED), 7), -2) AS i FROM products WHERE _id < 'P-0004'

# ---- decimal places of quotients through unions and derived tables ----
# A chain of unions types its column from every SELECT: a DISTINCT step keeps the places
# later SELECTs bring (0.66666667, not 0.66667), and tells 0.66667 from the quotient.
SELECT 1.5 AS a UNION SELECT 1.5 / 2.25 UNION SELECT 0.12345678
SELECT 1.5 / 2.25 AS a UNION SELECT 0.66667 UNION SELECT 0.12345678
SELECT 1.5 AS a UNION SELECT 1.5 / 2.25 UNION ALL SELECT 0.12345678 UNION SELECT 2
SELECT stock / 7.5 AS q FROM products WHERE stock < 100 UNION SELECT 0.12345678 UNION SELECT 1
SELECT c, COUNT(*) AS n FROM (SELECT stock / 7.5 AS c FROM products UNION SELECT 0.5 UNION ALL SELECT CAST(0.5 AS DECIMAL(20,9))) d GROUP BY c
# A derived table or CTE that groups, aggregates, limits, is a union or reads no table is
# read at its columns' places (MySQL materializes it); one merged into the query is not.
SELECT 25 * d.c AS a, 2.5e1 / d.c AS b FROM (SELECT 1.5 / COUNT(*) AS c FROM orders_items) d
WITH w AS (SELECT 1.5 / COUNT(*) AS c FROM orders_items) SELECT 25 * w.c AS a FROM w
SELECT d.category, d.k * 3 AS a FROM (SELECT category, SUM(stock) / 7 AS k FROM products GROUP BY category) d
SELECT 25 * d.c AS a FROM (SELECT stock / 7.5 AS c FROM products ORDER BY _id LIMIT 3) d
SELECT 25 * d.c AS a FROM (SELECT 1.5 / 7 AS c) d
SELECT 25 * d.k AS a FROM (SELECT 1.25 / 7 AS k UNION ALL SELECT 2.5) d
SELECT _id, 25 * d.c AS a FROM (SELECT _id, stock / 7.5 AS c FROM products) d
# A CASE family of NULLs only (NULLIF(NULL, x)) is typed NULL: a union column beside it
# takes the other sides' places.
SELECT NULLIF(NULL, 99.99) AS a UNION SELECT 0 / 1.5
SELECT NULLIF(NULL, 99.99) AS a UNION ALL SELECT 2.5 / 1.5
SELECT CASE WHEN stock > 1 THEN NULL END AS a FROM products UNION SELECT 2.5 / 1.5
SELECT IFNULL(NULL, NULL) AS a, NULLIF(NULL, 1) AS b UNION SELECT stock / 7.5, 1.25 FROM products WHERE stock < 100
# A parenthesised union operand that orders and limits hands on its quotient's digits.
SELECT 1.5 / 10.0 AS c FROM products UNION DISTINCT (SELECT 5 / 1.5 AS c FROM customers ORDER BY 1 LIMIT 3)
SELECT 1.5 / 10.0 AS c UNION (SELECT 5 / 1.5 AS c LIMIT 1)

# ---- weeks of the first days of the year 1 pushed down, %X and %x in four digits, TO_SECONDS of a fraction, text left over by STR_TO_DATE, whole seconds in a union beside a NULL ----
SELECT order_no, WEEK(DATE_SUB(date, INTERVAL YEAR(date) - 1 YEAR), 2) AS w2, WEEK(DATE_SUB(date, INTERVAL YEAR(date) - 1 YEAR), 3) AS w3, WEEK(DATE_SUB(date, INTERVAL YEAR(date) - 1 YEAR), 6) AS w6, WEEK(DATE_SUB(date, INTERVAL YEAR(date) - 1 YEAR), 7) AS w7, YEARWEEK(DATE_SUB(date, INTERVAL YEAR(date) - 1 YEAR), 0) AS y0, YEARWEEK(DATE_SUB(date, INTERVAL YEAR(date) - 1 YEAR), 5) AS y5 FROM orders WHERE MONTH(date) = 1 OR order_no < 20240000010
SELECT order_no, DATE_FORMAT(DATE_SUB(date, INTERVAL YEAR(date) - 1 YEAR), '%X-%V %x-%v %U %u') AS a, DATE_FORMAT(DATE_ADD(date, INTERVAL 9999 - YEAR(date) YEAR), '%X-%V %x-%v') AS b FROM orders WHERE MONTH(date) IN (1, 12) OR order_no < 20240000010
SELECT order_no, TO_SECONDS(date) AS s, TO_SECONDS(date) - TO_SECONDS(DATE(date)) AS t FROM orders WHERE order_no < 20240000030
SELECT STR_TO_DATE('2024-01-15 10:30:00', '%Y-%m-%d') AS a, STR_TO_DATE('2017-03-05x', '%Y-%m-%d') AS b, STR_TO_DATE('2024-1-155', '%Y-%m-%d') AS c, STR_TO_DATE('2024-04-30', '%Y-%j') AS d, STR_TO_DATE('2024-01-02 10:20:30.5', '%Y-%m-%d %H:%i:%s') AS e, STR_TO_DATE('2024-07-04x', '%Y-%m-%d %T') AS f, STR_TO_DATE('2024-07-04 10x', '%Y-%m-%d %T') AS g
SELECT order_no, STR_TO_DATE(CONCAT_WS('-', date), '%Y-%m-%d') AS a, STR_TO_DATE(CONCAT_WS('', date), '%Y-%m-%d %H:%i:%s') AS b, STR_TO_DATE(CONCAT_WS(' ', date, 'x'), '%Y-%m-%d %T') AS c, STR_TO_DATE(CONCAT(DATE(date), 'T'), '%Y-%m-%d') AS d FROM orders WHERE order_no < 20240000030
SELECT CASE WHEN NULL THEN 1 ELSE NULL END AS c5 UNION ALL SELECT TIMESTAMP '2024-01-01 00:00:00'
SELECT CASE WHEN NULL THEN 1.5e0 ELSE NULL END AS c5 UNION ALL SELECT IFNULL(NULL, d12.c11) FROM (SELECT TIMESTAMP '2024-01-01 00:00:00' AS c11) AS d12
SELECT CASE WHEN NULL THEN 1 ELSE NULL END AS c5 UNION ALL SELECT signup FROM customers WHERE _id < 3 UNION ALL SELECT TIMESTAMP '2024-01-01 00:00:00'
SELECT order_no, TO_DAYS(DATE_SUB(DATE(date) - INTERVAL (DAYOFYEAR(date) - 1) DAY, INTERVAL YEAR(date) YEAR)) AS a, TO_SECONDS(DATE_SUB(date - INTERVAL (DAYOFYEAR(date) - 1) DAY, INTERVAL YEAR(date) YEAR)) AS b, TO_DAYS(DATE_SUB(DATE(date) - INTERVAL (DAYOFYEAR(date) - 1) DAY, INTERVAL YEAR(date) - 1 YEAR)) AS c FROM orders WHERE order_no < 20240000030

# ---- doubles at the decimals ROUND and TRUNCATE fix, and such doubles made texts ----
SELECT _id, TRUNCATE(price, 2) / 7 AS a, TRUNCATE(price, 1) / 7 AS b, ROUND(price * 1.0001e0, 1) / 7 AS c, ROUND(price + 0.001e0) / 3 AS d, ROUND(price, stock) / 7 AS e FROM products
SELECT CONCAT(TRUNCATE(price, 0) / 9.99) AS a, CONCAT(TRUNCATE(price, 0) * 1.5) AS b, CAST(ROUND(price, 2) AS CHAR) AS c, CONCAT(1.5 * TRUNCATE(price, 0) * 2) AS d, LENGTH(TRUNCATE(price, 0) / 9.99) AS e, CONCAT(MAX(TRUNCATE(price, 0)) - 0.25) AS f FROM products GROUP BY price
SELECT CONCAT(TRUNCATE(1e0, 0) / 99.99) AS a, CONCAT(TRUNCATE(1e0, 0) * 1.50) AS b, CAST(ROUND(2.5e0, 3) AS CHAR) AS c, CONCAT(TRUNCATE(1e0 / 3e0, 2) * 3) AS d
SELECT COUNT(*) AS n FROM products WHERE CONCAT(TRUNCATE(price, 0) * 1.5) LIKE '%.0'
SELECT _id, CONCAT(LOG2(price)) AS a, CONCAT(LOG2(stock + 1)) AS b FROM products
SELECT d._id, IFNULL(d.f, 1.5e0) AS a, COALESCE(d.f, 2.5) AS b, IF(d.f > 100, d.f, 0.5e0) AS c, CONCAT(IFNULL(d.f, 1.5e0)) AS e FROM (SELECT CAST(price AS FLOAT) f, _id FROM products) d
WITH w AS (SELECT CONVERT(price, FLOAT) AS f, _id FROM products) SELECT w._id, COALESCE(w.f, 0.5) AS a FROM w

# ---- searches of texts in their collation (LOCATE, INSTR of constant texts under the connection's) ----
SELECT LOCATE('A', 'xa') AS a, INSTR('paid', 'PAID') AS b, LOCATE('a', 'AxA', 2) AS c, LOCATE('', 'Ab', 2) AS d, LOCATE('Z', 'xa') AS e, LOCATE('E', 'xée') AS f
SELECT order_no, LOCATE('E', CAST(status AS CHAR)) AS a, INSTR(CONCAT('X', DATE(date)), 'x') AS b, LOCATE('N', status) AS c, INSTR(status, 'E') AS d, LOCATE('A', MONTHNAME(date)) AS e FROM orders WHERE order_no < 20240000009
SELECT SUM(INSTR('paid', 'PAID')) AS a, SUM(LOCATE('A', CONCAT('x', MONTHNAME(date)))) AS b, SUM(LOCATE('a', status)) AS c FROM orders
SELECT d.c, LOCATE('A', d.c) AS a FROM (SELECT 'xa' AS c UNION SELECT 'Ab' UNION SELECT 'bb') d WHERE INSTR(d.c, 'B') > 0 OR LOCATE('X', d.c) = 1
ordered: SELECT d.c FROM (SELECT 'xab' AS c UNION SELECT 'Bx' UNION SELECT 'aXb') d ORDER BY LOCATE('X', d.c), d.c
SELECT LOCATE('B', d.c) AS k, COUNT(*) AS n FROM (SELECT CONCAT(SUBSTRING(name, 1, 0), 'xab') AS c FROM products) d GROUP BY LOCATE('B', d.c)
SELECT INSTR(CAST('xa' AS BINARY), 'A') AS a, LOCATE('A', CAST('xa' AS BINARY)) AS b, LOCATE('a', CAST('xa' AS BINARY)) AS c
SELECT UPPER(d.c) AS u, LOWER(d.k) AS l, d.c = 'AB' AS e FROM (SELECT CAST('ab' AS BINARY) AS c, CAST('AB' AS BINARY) AS k) d
SELECT UPPER(d.c) AS u, LCASE(d.c) AS l FROM (SELECT CAST('ab' AS BINARY) AS c UNION SELECT 'Cd') d
SELECT UPPER(d.c) AS u FROM (SELECT 'ef' AS c UNION SELECT CONCAT(CAST('Ab' AS BINARY), 'x')) d
WITH w AS (SELECT CAST(status AS BINARY) AS c FROM orders) SELECT DISTINCT UPPER(w.c) AS u, UCASE(CONCAT(w.c, 'z')) AS z FROM w
SELECT _id, LENGTH(CASE WHEN _id > 0 THEN CHAR(-1) END) AS a, LENGTH(IF(_id > 2, CHAR(200), 'x')) AS b, LENGTH(CONCAT(CASE WHEN _id > 0 THEN CHAR(-1) END, name)) AS c FROM customers WHERE _id < 5
SELECT SUM(LENGTH(d.c)) AS s, MAX(LENGTH(d.c)) AS m FROM (SELECT CHAR(-1) AS c FROM customers) d
ordered: SELECT DISTINCT SUBSTRING(MONTHNAME(date), -3) AS m FROM orders ORDER BY SUBSTRING(MONTHNAME(date), -3)
ordered: SELECT DISTINCT CASE WHEN stock > 100 THEN 'a' ELSE 'B' END AS c FROM products ORDER BY 1
ordered: SELECT order_no, CONCAT(LOWER(LEFT(DAYNAME(date), 1)), UPPER(SUBSTRING(DAYNAME(date), 2))) AS d FROM orders WHERE order_no < 20240000015 ORDER BY d, order_no
ordered: SELECT order_no, MONTHNAME(date) AS m FROM orders WHERE order_no < 20240000015 ORDER BY MONTHNAME(date), DATE_FORMAT(date, '%W %e'), order_no
SELECT DISTINCT TRUE AS a, 1 AS b FROM products UNION DISTINCT SELECT TRUE, 'a' FROM customers
SELECT DISTINCT 1 AS a, '1' AS b, TRUE AS c, DATE '2024-01-01' AS d, '2024-01-01' AS e FROM products
SELECT CONCAT(d.b, 'x') AS c, d.a FROM (SELECT DISTINCT DATE '2024-01-01' AS a, '2024-01-01' AS b FROM products) d
SELECT 1 AS a, '1' AS b, DATE '2024-01-01' AS d, CONCAT('2024-01-01', '') AS e, COUNT(*) AS n FROM products GROUP BY 1, 2, 3, 4

# ---- columns of a CTE that no reference reads, and those one reference reads ----
WITH q AS (SELECT EXP(1e3) AS e, _id FROM customers) SELECT 1 AS c FROM q AS w
WITH q AS (SELECT _id, EXP(_id * 1000) AS e, POW(_id, 400) AS p FROM customers) SELECT w1._id FROM q AS w1 JOIN q AS w2 ON w1._id = w2._id WHERE w1._id < 5
WITH q AS (SELECT _id, EXP(_id * 1000) AS e FROM customers), r AS (SELECT _id, e + 1 AS f FROM q) SELECT COUNT(*) AS n, (SELECT COUNT(*) FROM r WHERE r._id > 50) AS m FROM r
WITH q AS (SELECT _id, EXP(stock * 10) AS e, stock FROM products) SELECT COUNT(*) AS n FROM q AS w1 WHERE w1.stock > 100 AND w1._id IN (SELECT w2._id FROM q AS w2)
error: WITH q AS (SELECT EXP(1e3) AS e, _id FROM customers) SELECT w1._id FROM q AS w1 JOIN q AS w2 ON w1._id = w2._id WHERE w2.e IS NULL
error: WITH q AS (SELECT _id, EXP(_id * 1000) AS e FROM customers), r AS (SELECT _id, e + 1 AS f FROM q) SELECT MAX(f) AS m FROM r

# ---- TIME readings of texts that begin with no time, and the end of the TIME range ----
differs: MariaDB reads a leading '+' of a TIME text as a sign, and a text that begins with no time as no TIME (NULL); MySQL's TIME reader takes no sign but '-' and reads such a text from zero, 00:00:00 with a warning :: SELECT _id, CAST(phones AS TIME) AS a, HOUR(phones) AS h, MINUTE(phones) AS m, TIME_TO_SEC(phones) AS s, EXTRACT(HOUR FROM phones) AS e, TIMEDIFF(phones, '01:00:00') AS d, TIMESTAMP('2024-01-01', phones) AS t, CAST(CONCAT('x', phones) AS TIME) AS x, HOUR(CONCAT(' ', phones)) AS b FROM customers_phones WHERE _id < 4
differs: MariaDB reads a text that begins with no time as no TIME (NULL); MySQL reads it from zero (HOUR 0) :: SELECT COUNT(*) AS n, SUM(HOUR(name) = 0) AS h, SUM(MINUTE(email) IS NULL) AS m FROM customers
differs: MariaDB's TIME ends at 838:59:59.999999; MySQL's at 838:59:59.000000, where a span past it is held :: SELECT TIMEDIFF('2024-01-01 00:00:00.5', MIN(signup)) AS a, TIMEDIFF('1900-01-01 00:00:00.9', MIN(TIMESTAMP '2024-01-01 00:00:00')) AS b, MICROSECOND('20240102') AS c FROM customers GROUP BY vip HAVING vip
SELECT COALESCE(d.c4, 'a') AS x, IFNULL(d.c4, 'a') AS y, CASE WHEN d.vip THEN d.c4 ELSE 'q' END AS z FROM (SELECT DISTINCT TIMESTAMP '2021-01-01 00:00:00' AS c4, vip FROM customers) d WHERE d.vip
SELECT TIMEDIFF('0:0:0.9', MIN(signup)) AS a, HOUR('') AS c, CAST(' ' AS TIME) AS d FROM customers WHERE vip
SELECT CAST(CONCAT(TIMESTAMP '2024-01-01 10:20:30', TIME '838:59:59') AS TIME) AS a, CAST(CONCAT(DATE '2024-01-01', TIME '838:59:59') AS TIME) AS b, CAST('2024-01-01 10:20:30x' AS TIME) AS c, CAST('2024-01-0110:20:30' AS TIME) AS d, HOUR('2024-13-01 10:00:00') AS e, MINUTE('2024-01-01 10:61:00') AS f, CAST('12:30:45 abcd' AS TIME) AS g
SELECT _id, CAST(CONCAT(CAST(signup AS DATETIME), TIME '838:59:59') AS TIME) AS a, TIMEDIFF(CONCAT(CAST(signup AS DATETIME), TIME '838:59:59'), '00:00:00') AS b FROM customers WHERE _id < 4
SELECT CAST(TIME '10:00:00' AS DATETIME) AS a, COALESCE(TIME '10:00:00', DATE '2024-01-01') AS c, GREATEST(TIME '10:00:00', DATE '2024-01-01') AS d, CASE WHEN 0 THEN DATE '2024-01-01' ELSE TIMEDIFF('10:00:00', '01:00:00') END AS f, CAST(TIME '10:00:00' AS DATE) AS g, CAST(CAST('10:00:00' AS TIME) AS DATETIME) AS h
SELECT _id, COALESCE(CAST(signup AS TIME), DATE(signup)) AS a, IFNULL(CAST(signup AS TIME), signup) AS b, LEAST(CAST(signup AS TIME), signup) AS c, IF(vip, CAST(signup AS TIME), DATE(signup)) AS d, GREATEST(CAST(signup AS TIME), DATE(signup)) AS e FROM customers WHERE _id < 4
SELECT COUNT(*) AS n FROM customers WHERE COALESCE(CAST(signup AS TIME), DATE(signup)) > DATE(signup)

# ---- a union's text column writes each number as its side gives it; folded constants and NULLs keep their expression's type ----
SELECT IF(NULL, 0.5, 0) AS c FROM products UNION SELECT 'a' UNION SELECT IF(stock > 100, 0.25, 3) FROM products
SELECT CASE WHEN stock > 100 THEN 0.1 ELSE 0 END AS c FROM products UNION SELECT TIME '10:00:00' UNION SELECT IF(FALSE, 1.5, 7)
SELECT 1.5 AS c UNION SELECT 1.5 / 2.25 UNION SELECT name FROM products
SELECT CAST(IFNULL(10.0, IF(TRUE, NULL, 1.25)) AS CHAR) AS a, CONCAT(IFNULL(d.c, 1.5) / 1) AS b, CONCAT(IF(NULL, 0.5, 0)) AS e, IFNULL(d.c, 0.5) / 4 AS f FROM (SELECT NULL AS c FROM products) d
SELECT 1.5 AS c UNION SELECT IF(TRUE, COALESCE(NULL), ABS(-3.75)) UNION SELECT IF(stock > 0, COALESCE(NULL), 0.125) FROM products
SELECT COALESCE(-3.75 / 7, NULL / 1.25) AS a, NULL / 1.25 AS b, COALESCE(NULL - 0, 1.5) * 0.5 AS c, IF(stock > 0, NULL + 1, 2.5) AS d FROM products WHERE stock > 280
SELECT COALESCE(-3.75 / 7, NULL / 1.25) AS c UNION ALL SELECT 1 UNION ALL SELECT d.c FROM (SELECT COALESCE(-3.75 / 7, NULL / 1.25) AS c) d
SELECT IFNULL(TRUE, 10.0 + `items.qty`) AS c FROM orders_items UNION SELECT 'a'
SELECT IF(TRUE, 2.25 / 1.25, -1) AS c FROM products UNION SELECT 'a'
SELECT 1.5 AS c UNION SELECT 1.5 / 2.25 UNION SELECT 'a'
SELECT 2.25 / 1.25 AS c UNION SELECT 'abcdefghijklmnopqrstuvwxyz'
SELECT 1.0 / 3 AS c UNION SELECT 'abcdefghij' UNION SELECT DATE '2024-01-01'
SELECT stock / 1.25 AS c, name FROM products UNION SELECT 'a', 'b'
SELECT CONCAT(d.c) AS c FROM (SELECT 2.25 / 1.25 AS c UNION SELECT 'a') d
SELECT 2.25 / 1.25 AS c UNION SELECT name FROM products
SELECT -3.75 / 7 AS c UNION ALL SELECT 'x' UNION ALL SELECT 1.5 / 2.25
SELECT IFNULL(1.5 / 2, 0) AS c FROM (SELECT 10.0 AS k) d UNION SELECT COALESCE(DATE '2024-02-29', 'abc') FROM customers
SELECT 1.5 / 2 AS c, 1 AS k UNION SELECT IF(stock > 5, 'ab', DATE '2024-02-29'), 2 FROM products UNION SELECT COALESCE('abc', 2), 3
SELECT 1.5 - TIMESTAMPDIFF(WEEK, NULL, '2021-01-08') AS a, 1.5 - (NULL DIV 2) AS b, COUNT(*) AS n FROM orders WHERE total >= 1.5 - TIMESTAMPDIFF(WEEK, NULL, '2021-01-08 06:00:00.5')
SELECT 1 AS c UNION SELECT DATE('a') UNION SELECT 2.5

# ---- unions of one-row SELECTs read again by a correlated subquery, a folded '' among grouped columns, WHERE and HAVING that keep no row above what would fail ----
SELECT t6.stock, (SELECT COUNT(*) FROM (SELECT 'k' AS k10 UNION ALL SELECT 'c' AS k10) AS d11 WHERE d11.k10 < t6.category) AS c9 FROM products t6 WHERE stock IN (102, 212)
SELECT t6.stock, SUM(DISTINCT (SELECT COUNT(*) FROM (SELECT 'kari' AS k10 UNION ALL SELECT 'compact' AS k10) AS d11 WHERE t6.category LIKE CONCAT('%', LEFT(d11.k10, 1), '%'))) AS c9 FROM products t6 GROUP BY t6.stock
error: SELECT stock, (SELECT 'k' UNION ALL SELECT 'c') AS x FROM products WHERE stock = 102
error: SELECT stock FROM products WHERE stock = 102 AND 'c' = (SELECT 'k' AS a UNION ALL SELECT 'c')
SELECT DISTINCT SPACE(-2) AS c12, IFNULL(t1.`address.city`, 100e0) AS c15 FROM customers AS t1 LIMIT 100
SELECT 1 FROM (SELECT MAX(COT(0e0)) AS c4 FROM customers) d6 WHERE NULL
SELECT COUNT(COT(0)) AS n FROM products HAVING NULL
SELECT MIN(POW(-0.7, -3.75)) AS m FROM products GROUP BY category HAVING 0
SELECT COUNT(*) AS n, MAX(d.e) AS m FROM (SELECT EXP(stock * 10) AS e FROM products GROUP BY stock) d WHERE FALSE
SELECT c.name, d.e FROM customers c JOIN (SELECT category, EXP(MAX(stock)) AS e FROM products GROUP BY category) d ON d.category = c.name WHERE 0 = 1
SELECT name FROM customers WHERE _id < 3 AND NOT EXISTS (SELECT 1 FROM (SELECT MAX(COT(0e0)) AS c FROM orders) d WHERE NULL)
# A WHERE or HAVING test of uncorrelated subqueries alone is decided before any table is read: one that fails reads none (of a join either)
SELECT 0 AS z FROM (SELECT DISTINCT EXP(1000) AS e FROM products) d WHERE NOT EXISTS (SELECT 1 FROM products)
SELECT c.name FROM customers c JOIN (SELECT DISTINCT EXP(1000) AS e, category FROM products) d ON d.category = c.name WHERE c._id > 3 AND (SELECT COUNT(*) FROM orders) < 3
SELECT c.name, d.e FROM customers c LEFT JOIN (SELECT category, EXP(MAX(stock)) AS e FROM products GROUP BY category) d ON d.category = c.name WHERE 2 IN (SELECT _id FROM orders WHERE _id > 1000)
SELECT MAX(COT(0)) AS m FROM products GROUP BY category HAVING NOT EXISTS (SELECT 1 FROM products)
SELECT COUNT(*) AS n FROM customers c JOIN orders o ON o.customer_id = c._id WHERE c._id > 3 AND EXISTS (SELECT 1 FROM products WHERE stock > 10)
error: SELECT COUNT(*) AS n FROM (SELECT DISTINCT EXP(1000) AS e FROM products) d WHERE (SELECT MAX(_id) FROM orders) IS NOT NULL
# A join whose ON is a constant false or NULL reads no row of its inner side (an inner join of either side)
SELECT p.name, d.x FROM products p LEFT JOIN (SELECT POW(stock, 400) AS x FROM products) d ON NULL
SELECT p.name, d.x FROM products p JOIN (SELECT POW(stock, 400) AS x FROM products) d ON NULL
SELECT p.name, d.x FROM (SELECT POW(stock, 400) AS x FROM products) d RIGHT JOIN products p ON 1 = 0
differs: MariaDB computes a grouped derived table before the join, so its POW past the range fails; MySQL computes it when its rows are first read, never under an impossible ON :: SELECT COUNT(*) AS n, MAX(d.x) AS m FROM products p LEFT JOIN (SELECT category, POW(MAX(stock), 400) AS x FROM products GROUP BY category) d ON FALSE
WITH q AS (SELECT stock, EXP(stock * 10) AS e FROM products) SELECT COUNT(*) AS n, MAX(q.e) AS m FROM q JOIN customers c ON NULL
SELECT COUNT(*) AS n FROM products p LEFT JOIN (SELECT stock, POW(stock, 400) AS x FROM products) d ON NULL JOIN products q ON q.stock = p.stock
SELECT p.name, d.x FROM products p JOIN (SELECT stock, POW(stock, 400) AS x FROM products) d ON d.stock = p.stock AND NULL
SELECT p.name, d.x FROM products p LEFT JOIN (SELECT stock, POW(stock, 400) AS x FROM products) d ON d.stock = p.stock AND NULL
SELECT COUNT(*) AS n, MAX(d.x) AS m FROM (SELECT stock, POW(stock, 400) AS x FROM products) d WHERE d.stock > 0 AND NULL
# A condition false or NULL over the constant columns of the derived tables and CTEs it reads (MySQL merges them, or reads a one-row table of literals first) reads nothing; a table computed apart (LIMIT) and a constant that fails keep their error; the inner side of an outer join has no constants above the join
SELECT 0 AS c13 FROM (SELECT TIMESTAMP '2023-06-15 12:30:00' AS c8 FROM (SELECT 'a' AS c4 FROM customers_phones AS t1 JOIN orders AS t2 ON (t1._id = t2.customer_id) WHERE (EXP((t2.order_no / 1)) != 1.5)) AS d5) AS d9 WHERE (TIMESTAMP(DATE_FORMAT(d9.c8, '%M %e'), DATE '2024-01-01') != '2024-03-01 00:00:00')
SELECT 0 AS c FROM (SELECT TIMESTAMP '2023-06-15 12:30:00' AS t FROM (SELECT 'a' AS k FROM products WHERE EXP(stock * 10) != 1.5) d) e WHERE TIMESTAMP(DATE_FORMAT(e.t, '%M %e'), DATE '2024-01-01') != '2024-03-01 00:00:00'
SELECT d.e FROM (SELECT 'a' AS c, EXP(stock * 10) AS e FROM products) d WHERE d.c = 'b'
SELECT x.e FROM (SELECT EXP(stock * 10) AS e, 1 AS c FROM products) x WHERE x.c + x.e > 0 AND x.c = 2
WITH w (a, b) AS (SELECT EXP(stock * 10), 'k' FROM products) SELECT w.a FROM w WHERE w.b <> 'k'
WITH w AS (SELECT EXP(stock * 10) AS e, 'a' AS c FROM products) SELECT w.e FROM w JOIN w AS w2 ON w.e = w2.e WHERE w.c = 'z'
SELECT x.e FROM (SELECT 'a' AS c) d, (SELECT EXP(stock * 10) AS e FROM products) x WHERE d.c = 'b'
SELECT d.e FROM (SELECT y.k, EXP(stock * 10) AS e FROM products, (SELECT 5 AS k FROM customers) y) d WHERE d.k = 4
SELECT d.e FROM (SELECT CAST(NULL AS SIGNED) AS n, EXP(stock * 10) AS e FROM products) d WHERE d.n > 0
SELECT p.name, x.e FROM products p JOIN (SELECT EXP(stock * 10) AS e, 'a' AS c FROM products) x ON x.c = 'z'
SELECT p.name, x.e FROM products p LEFT JOIN (SELECT EXP(stock * 10) AS e, 'a' AS c FROM products) x ON x.c = 'z'
SELECT p.name FROM products p LEFT JOIN (SELECT 'a' AS c FROM products WHERE EXP(stock * 10) > 0) x ON x.c = 'z' AND p.stock = 3
SELECT p.name FROM products p WHERE p.stock IN (SELECT x.s FROM (SELECT 'a' AS c, stock AS s FROM products WHERE EXP(stock * 10) > 0) x WHERE x.c = 'z')
SELECT COUNT(*) AS n FROM products p LEFT JOIN (SELECT 'a' AS c FROM products WHERE stock > 1000) d ON TRUE WHERE d.c IS NULL
SELECT COUNT(*) AS n FROM (SELECT 'a' AS c FROM products) d RIGHT JOIN products p ON p.stock < 0 WHERE d.c IS NULL
SELECT COUNT(*) AS n FROM (SELECT 'a' AS c, stock FROM products) d WHERE d.c = 'a' AND d.stock > 100
error: SELECT d.e FROM (SELECT 'a' AS c, EXP(stock * 10) AS e FROM products LIMIT 100) d WHERE d.c = 'b'
error: SELECT x.e FROM (SELECT EXP(stock * 10) AS e, COT(0) AS c FROM products) x WHERE x.c = 'c'
error: SELECT x.e FROM (SELECT EXP(stock * 10) AS e, 'a' AS c FROM products) x WHERE x.c = 'b' AND COT(0) > 1
# ... and pushed into a grouped or DISTINCT derived table (not one with a LIMIT, nor a CTE referenced twice, nor the inner side of an outer join), which then has no row; a join with a side that keeps no row computes nothing of the other
SELECT d.e FROM (SELECT DISTINCT 'a' AS c, EXP(stock * 10) AS e FROM products) d WHERE d.c = 'b'
SELECT d.e FROM (SELECT 'a' AS c, EXP(MAX(stock) * 10) AS e FROM products GROUP BY category) d WHERE d.c = 'b'
WITH w AS (SELECT DISTINCT 'a' AS c, EXP(stock * 10) AS e FROM products) SELECT w.e FROM w WHERE w.c = 'b'
SELECT p.name, d.e FROM products p JOIN (SELECT DISTINCT 'a' AS c, EXP(stock * 10) AS e FROM products) d ON d.c = 'b'
SELECT x.e FROM (SELECT DISTINCT 'a' AS c FROM customers) d, (SELECT EXP(stock * 10) AS e FROM products) x WHERE d.c = 'b'
SELECT d.c, x.m FROM (SELECT DISTINCT 'a' AS c FROM customers) d, (SELECT 'k' AS k, MAX(EXP(stock * 10)) AS m FROM products GROUP BY category) x WHERE d.c = 'b' AND x.k = 'z'
SELECT COUNT(*) AS n FROM (SELECT DISTINCT 'a' AS c, stock FROM products) d WHERE d.c = 'a'
SELECT COUNT(*) AS n FROM (SELECT DISTINCT 'a' AS c FROM customers) d JOIN products p ON p.stock > 0 WHERE d.c = 'a'
SELECT x.e FROM (SELECT 1 AS k FROM customers WHERE FALSE) d, (SELECT EXP(stock * 10) AS e FROM products) x
SELECT x.e, d.k FROM (SELECT 1 AS k FROM customers WHERE FALSE) d LEFT JOIN (SELECT EXP(stock * 10) AS e FROM products) x ON TRUE
error: SELECT x.e, d.k FROM (SELECT 1 AS k FROM customers WHERE FALSE) d RIGHT JOIN (SELECT EXP(stock * 10) AS e FROM products) x ON TRUE
error: SELECT d.e FROM (SELECT DISTINCT 'a' AS c, EXP(stock * 10) AS e FROM products LIMIT 50) d WHERE d.c = 'b'
error: SELECT p.name, d.e FROM products p LEFT JOIN (SELECT DISTINCT 'a' AS c, EXP(stock * 10) AS e FROM products) d ON d.c = 'b'

# ---- CHAR(n) is a binary string: it compares by bytes ----
SELECT CHAR(321) > '+1' AS a, CHAR(65) = 'a' AS b, CHAR(65, 66) < 'ab' AS c, CONCAT(CHAR(97), 'x') = 'AX' AS d, (SELECT CHAR(321) AS c) > '+1' AS e
WITH q6 AS (SELECT CHAR(321) AS c4 FROM customers) SELECT COUNT(*) AS n FROM q6 AS w7 LEFT JOIN q6 AS w8 ON w7.c4 = w8.c4 WHERE w8.c4 > '+1 759 8514'
SELECT COUNT(*) AS n FROM (SELECT CHAR(_id + 96) AS c FROM customers WHERE _id < 5) d WHERE d.c = 'B'
SELECT NULLIF(10.0, CAST(NULL AS CHAR)) AS a FROM products WHERE stock > 280

# ---- a join of an array table with itself whose condition compares one side's key with itself ----
SELECT COUNT(*) AS n FROM products_tags t1 LEFT JOIN products_tags t2 ON (t1._id = t2._id AND t1.tags_idx = t1.tags_idx)
SELECT COUNT(*) AS n FROM products_tags t1 JOIN products_tags t2 ON t1._id = t2._id AND t2.tags_idx = t2.tags_idx
SELECT COUNT(*) AS n FROM products_tags t1 LEFT JOIN products_tags t2 ON t1._id = t2._id AND t1.tags_idx = t2.tags_idx

# ---- DISTINCT over columns of two tables that share a name but not a type ----
SELECT DISTINCT t2._id AS c4, t3._id AS c7 FROM customers AS t1 LEFT JOIN orders AS t2 ON (t1._id = t2.customer_id) LEFT JOIN customers_phones AS t3 ON (t1._id = t3._id)
SELECT DISTINCT t3._id AS a, t2._id AS b, TRUE AS c, 1 AS d FROM orders t2 JOIN customers t3 ON t2.customer_id = t3._id WHERE t3._id < 10

# ---- ELT reads its index as an integer ----
SELECT ELT(1.5, 'a', 'b') AS a, ELT(2.5, 'a', 'b', 'c') AS b, ELT(0.4, 'a') AS c, ELT(NULL, 'a') AS d, ELT('2', 'x', 'y') AS e
SELECT _id, ELT(CAST(_id AS DECIMAL(4,1)) / 2, 'a', 'b', 'c') AS x FROM customers WHERE _id < 6
mysql: SELECT ELT('1.5', 'a', 'b') AS a, ELT('x', 'a') AS b, ELT(' 2abc', 'a', 'b') AS c, ELT('2e0', 'a', 'b') AS d, ELT('1.9', 'a', 'b') AS e, ELT(-1, 'a') AS f
mysql: SELECT _id, ELT(CONCAT(_id, '.7'), 'a', 'b', 'c') AS x, ELT(CONCAT(' ', _id % 3, 'x'), name, 'b') AS y FROM customers WHERE _id < 6

# ---- GREATEST and LEAST of texts compare them in their collation ----
SELECT c._id, LEAST(DAYNAME(signup), CONCAT('a', c._id)) AS a, GREATEST(DAYNAME(signup), CONCAT('a', c._id)) AS b, LEAST(c.name, CONCAT('A', c._id)) AS n, GREATEST(CHAR(97), CONCAT('B', c._id)) AS d FROM customers c WHERE c._id < 4
SELECT COUNT(*) AS n FROM customers c WHERE LEAST(MONTHNAME(signup), CONCAT('j', c._id)) = CONCAT('j', c._id)
SELECT SUM(MD5(t2._id) > 'April') AS a, SUM(MD5(t2.status) > MONTHNAME(DATE '2024-04-30')) AS b, SUM(CASE WHEN MD5(t2.status) > 'April' THEN 1 ELSE 0 END) AS d FROM orders AS t2

# ---- DISTINCT over a remainder of a decimal quotient takes its values at the places shown ----
SELECT ATAN(1.5, SUM(DISTINCT MOD((99.99 / order_no), 1.5))) AS a, SUM(DISTINCT MOD(99.99 / order_no, 1.5)) AS b, COUNT(DISTINCT MOD(99.99 / order_no, 1.5)) AS c FROM orders
SELECT SUM(DISTINCT MOD(2.5 / stock, 1)) AS s, COUNT(DISTINCT 1.0 / stock % 1) AS n FROM products

# ---- a comma binds looser than JOIN: an ON sees only its join's operands ----
error: SELECT COUNT(*) FROM orders t1, customers d4 RIGHT JOIN products t5 ON t1._id = t5._id
error: SELECT COUNT(*) FROM orders t1, customers d4 JOIN products t5 ON t1._id = t5._id
error: SELECT COUNT(*) FROM customers c JOIN (orders o JOIN customers_phones ph ON ph._id = c._id) ON o.customer_id = c._id
error: SELECT COUNT(*) FROM customers c JOIN orders o ON o.customer_id = c._id, products p JOIN products_tags pt ON pt._id = o._id
SELECT COUNT(*) AS n FROM products p, customers c JOIN orders o ON name LIKE 'A%' AND o.customer_id = c._id
SELECT COUNT(*) AS n FROM customers c JOIN orders o ON o.customer_id = c._id JOIN customers_phones ph ON ph._id = c._id AND o.total > 100

# ---- the INTERVAL function's call as the amount of an interval ----
SELECT order_no, date + INTERVAL INTERVAL(order_no % 10, 3, 6) QUARTER AS a, INTERVAL INTERVAL(order_no % 10, 5) DAY + date AS b, DATE_SUB(date, INTERVAL INTERVAL(order_no % 10, 2, 4, 8) MONTH) AS c, date + INTERVAL 1 + INTERVAL(order_no % 10, 5) DAY AS d FROM orders WHERE order_no < 20240000008

# ---- a known function called with a count none of its forms takes ----
error: SELECT IFNULL(name) FROM customers
error: SELECT NULLIF(name) FROM customers
error: SELECT COALESCE() FROM customers
error: SELECT ELT(1) FROM customers
error: SELECT ABS(loyalty_points, 1) FROM customers
error: SELECT LPAD(name) FROM customers

# ---- a decimal cut at more places than its digits hold is itself ----
SELECT _id, TRUNCATE(99.99, _id) AS a, TRUNCATE(-2.5, _id - 40) AS b, TRUNCATE(99.99, 60) AS c, TRUNCATE(99.99, 25) AS d FROM customers
SELECT TRUNCATE(price, stock) AS a, TRUNCATE(CAST(price AS DECIMAL(10,2)), stock * 10) AS b FROM products

# ---- a derived table's ORDER BY without LIMIT orders nothing, so computes nothing ----
SELECT NULL AS c12 FROM (SELECT 1e0 AS c7 FROM (SELECT 1e0 AS c2, SIGN(POWER(99.99, t1.order_no)) AS c3, 0 AS c4, 'a' AS c5 FROM orders AS t1 ORDER BY c3 ASC, c2 ASC, c5 DESC, c4) AS d6) AS d11
SELECT d.order_no FROM (SELECT order_no, EXP(order_no) AS e FROM orders ORDER BY e) d WHERE d.order_no < 20240000003
WITH c AS (SELECT POW(99.99, order_no) AS p, order_no FROM orders ORDER BY p) SELECT COUNT(*) AS n FROM c
error: SELECT COUNT(*) AS n FROM (SELECT order_no, EXP(order_no) AS e FROM orders ORDER BY e LIMIT 3) d
ordered: (SELECT name FROM customers WHERE _id < 4 ORDER BY email)

# ---- a union's text column that an aggregate folded to NULL lends no table's collation ----
ordered: SELECT MIN(TRIM(NULL)) AS c FROM customers UNION ALL SELECT 'Pro Notebook' UNION SELECT 'a' ORDER BY c
ordered: SELECT MAX(UPPER(NULL)) AS c, 'b' AS d FROM customers UNION SELECT 'B', 'a' UNION SELECT 'a', 'A' ORDER BY c, d

# ---- a union orders the values of its columns' types: quotients shown alike tie ----
ordered: SELECT 99.99 AS c4, 1 AS c5, 'a' AS c6 FROM products_tags AS t1 UNION ALL SELECT ((0.5 / t7.`stock`) / t8.`items.qty`) AS c10, COALESCE(t7.`category`, '2024-13-01') AS c11, 'a' AS c12 FROM products AS t7 LEFT JOIN orders_items AS t8 ON (t7.`_id` = t8.`items.product_id`) ORDER BY c6, c4 ASC, 2 ASC
ordered: SELECT 0.5 / p.stock / i.`items.qty` AS q, p.category AS c FROM products p JOIN orders_items i ON p._id = i.`items.product_id` UNION ALL SELECT 1, 'x' ORDER BY q + 0, c

# ---- a CTE's column list renames its body's columns: what nothing reads is not computed ----
WITH c(p, o) AS (SELECT POW(99.99, order_no), order_no FROM orders) SELECT COUNT(o) AS n FROM c
WITH q(a, b) AS (SELECT EXP(order_no), order_no FROM orders) SELECT COUNT(*) AS n FROM q x JOIN q y ON x.b = y.b
error: WITH q(a, b) AS (SELECT EXP(order_no), order_no FROM orders) SELECT COUNT(*) AS n FROM q x JOIN q y ON x.b = y.b WHERE y.a IS NULL
WITH c(p, o) AS (SELECT POW(99.99, order_no) AS x, order_no FROM orders ORDER BY x) SELECT COUNT(*) AS n FROM c

# ---- a grouping pushed down keeps the aggregates that a function left in memory reads ----
ordered: SELECT d.k FROM (SELECT customer_id AS k, total AS t FROM orders) d GROUP BY d.k HAVING CAST(MAX(CASE WHEN d.t > 100 THEN '10:00:00' END) AS TIME) IS NOT NULL ORDER BY d.k LIMIT 3
ordered: SELECT p.category, TRUNCATE(MAX(NULL), MIN(p.stock)) AS a FROM products p JOIN orders_items i ON p._id = i.`items.product_id` GROUP BY p.category HAVING TRUNCATE(MAX(CAST(i.`items.unit_price` AS DECIMAL(10,2))), MIN(p.stock)) > 0 ORDER BY 1

# ---- a number CONV writes is a text of the connection's collation ----
ordered: SELECT CONV(t1.`address.country`, 36, 8) AS c2 FROM customers AS t1 UNION ALL SELECT 'Pro Notebook' AS c5 FROM (SELECT TIMESTAMP '2024-03-01 00:00:00' AS k3) AS d4 UNION SELECT 'a' AS c17 FROM (SELECT 1 AS c11 FROM products AS t6) AS d13 ORDER BY c2 ASC

# ---- ABS, ROUND, TRUNCATE and negation of a NULL as written are DOUBLEs ----
SELECT COALESCE(ABS(NULL), ((0.5 / t7.`stock`) / t8.`items.qty`)) AS c10 FROM products AS t7 LEFT JOIN orders_items AS t8 ON (t7.`_id` = t8.`items.product_id`)
SELECT COALESCE(ABS(NULL), (0.5 / stock) / 4) AS a, COALESCE(ROUND(NULL, 2), 0.5 / stock) AS b, COALESCE(TRUNCATE(NULL, 1), 0.5 / stock) AS c, COALESCE(-NULL, 0.5 / stock) AS d, COALESCE(ROUND(NULL), 1.5) AS e FROM products

# ---- ROUND and TRUNCATE of a decimal at NULL places are DOUBLEs ----
SELECT 1.5 AS c FROM products UNION SELECT TRUNCATE(2.25, NULL) UNION SELECT (-3.75 / 99.99) FROM products
SELECT 0 AS a, 1.5 AS c FROM customers UNION SELECT 1, ROUND(stock / 4, NULL) FROM products UNION SELECT 2, (stock / 99.99) FROM products WHERE stock > 0

# ---- A union's text column takes a DISTINCT or grouped operand's decimals at their type's places, its constants as they are ----
SELECT 'a' AS x, 'b' AS y, 'c' AS z UNION ALL SELECT DISTINCT IF(stock > 10, 1.25, 0), IF(1 = 0, 1.25, 0), stock / 2.5 FROM products
SELECT 'a' AS x, 'b' AS y UNION ALL SELECT GREATEST(1.25, tags_idx), IF(1 = 0, 1.25, 0) FROM products_tags GROUP BY 1
SELECT 'a' AS x, 'b' AS y UNION ALL SELECT IF(stock > 10, 1.25, 0), SUM(IF(stock > 10, 1.5, 0)) FROM products GROUP BY stock > 10
SELECT 'a' AS c18, '+46 413 9790' AS c19, TRUE AS c20, 'a' AS c21 FROM (SELECT 0.5 AS c4 FROM orders_items AS t1) AS d5 UNION ALL SELECT GREATEST(1.25, t22.`tags_idx`) AS c23, 'a' AS c24, FALSE AS c25, 'a' AS c26 FROM products_tags AS t22 GROUP BY 1
SELECT 'a' AS x UNION ALL (SELECT DISTINCT IF(stock > 10, 1.25, 0) FROM products ORDER BY 1 LIMIT 1)
(SELECT DISTINCT IF(stock > 10, 1.25, 0) AS x FROM products) UNION ALL SELECT 'a' UNION ALL SELECT 1.5
SELECT 1.5 AS x UNION SELECT DISTINCT IF(stock > 10, 1.25, 0) FROM products UNION ALL SELECT 'a'
SELECT 'a' AS x, 'b' AS y UNION ALL SELECT IF(stock > 10, 1.25, 0), 2.25 / 1.25 FROM products
SELECT 'a' AS x, 'b' AS y UNION ALL SELECT DISTINCT MAX(IF(stock > 10, 1.25, 0)), SUM(IF(stock > 10, 1.25, 0)) FROM products WHERE stock < 5
SELECT 'a' AS x UNION ALL SELECT DISTINCT 2.25 / 1.25 FROM products
SELECT 'a' AS x UNION ALL SELECT DISTINCT IF(1 = 0, 1.25, 0) FROM products
SELECT 1.5 AS x UNION ALL SELECT DISTINCT IF(stock > 10, 1.25, 0) FROM products
# A derived table MySQL stores (grouped, limited) holds its decimals at their type's places, which a union's text column then writes
SELECT 'a' AS x UNION ALL SELECT d.v FROM (SELECT DISTINCT IF(stock > 1000, 1.5, 0) AS v FROM products) d
SELECT 'a' AS x UNION ALL SELECT d.v FROM (SELECT IF(stock > 1000, 1.5, 0) AS v FROM products GROUP BY stock) d
SELECT 'a' AS x UNION ALL SELECT d.v FROM (SELECT IF(stock > 1000, 1.5, 0) AS v FROM products ORDER BY name LIMIT 2) d
SELECT 'a' AS x UNION ALL SELECT d.v FROM (SELECT IF(stock > 1000, 1.5, 0) AS v FROM products) d
SELECT 'a' AS x UNION ALL SELECT d.v FROM (SELECT SUM(IF(stock > 1000, 1.5, 0)) AS v FROM products GROUP BY category) d
SELECT 'a' AS x UNION ALL SELECT d.v FROM (SELECT 2.25 / 1.25 AS v FROM products GROUP BY stock) d
SELECT 'a' AS x, 'b' AS y UNION ALL SELECT d.v, d.w FROM (SELECT IF(NULL, 0.5, 0) AS v, COALESCE(NULL, stock - stock + 0.25) AS w FROM products GROUP BY stock) d
SELECT d.v * 3 AS a, CONCAT(d.v) AS b, d.v AS c FROM (SELECT DISTINCT IF(stock > 1000, 1.5, 0) AS v FROM products) d

# ---- A remainder made a text shows the more places of its operands; a quotient or remainder of a zero holds none ----
SELECT CAST((0 % (10.0 / -3.75)) AS CHAR) AS c2 FROM customers AS t1
SELECT CAST(order_no % (10.0 / -3.75) AS CHAR) AS b, CONCAT(order_no % (10.0 / -3.75)) AS c, CAST(MOD(order_no, 10.0 / -3.75) AS CHAR) AS d, CAST(1.5 % (10.0 / -3.75) AS CHAR) AS e, CONCAT('x', 7.125 % (order_no / 3.75)) AS f, order_no % (10.0 / -3.75) * 1000000000 AS g FROM orders
SELECT DISTINCT CAST(order_no % (10.0 / -3.75) AS CHAR) AS a FROM orders
SELECT 'a' AS x UNION ALL SELECT 1 % (10.0 / -3.75) UNION ALL SELECT order_no % (10.0 / -3.75) FROM orders
SELECT 'a' AS x UNION ALL SELECT 0 % (10.0 / -3.75) FROM products UNION ALL SELECT (stock - stock) % 1.25 FROM products UNION ALL SELECT MOD(stock - stock, 2.5) FROM products UNION ALL SELECT 0.0 % 1.25 UNION ALL SELECT 2.50 % 1.25
SELECT 'a' AS x UNION ALL SELECT 0 / 1.25 FROM products UNION ALL SELECT (stock - stock) / 1.25 FROM products UNION ALL SELECT 0.0 / 1.25 UNION ALL SELECT DISTINCT 0 % (10.0 / -3.75) FROM products
SELECT CAST((stock - stock) % 1.25 AS CHAR) AS b, CONCAT(MOD(stock - stock, 1.25)) AS c, CAST(0.0 % 1.25 AS CHAR) AS d, (stock - stock) % 1.25 AS e, CAST(stock * 0 % (10.0 / -3.75) AS CHAR) AS f, CAST(0 / 1.25 AS CHAR) AS g, CONCAT((stock - stock) / 1.25) AS h FROM products
SELECT d.q * 3 AS a, CONCAT(d.q) AS b FROM (SELECT DISTINCT (stock - stock) / 1.25 AS q FROM products) d

# ---- numeric functions of a NULL are doubles, datetimes keep the digits of a CASE result folded away, a TIME of constants the digits of its value ----
SELECT CASE WHEN NULL THEN ABS(NULL) WHEN TRUE THEN date END AS a, CASE WHEN _id IS NULL THEN ROUND(NULL) ELSE date END AS b, CASE WHEN _id IS NULL THEN TRUNCATE(NULL, 1) ELSE date END AS c, CASE WHEN _id IS NULL THEN -NULL ELSE date END AS d, CASE WHEN _id IS NULL THEN ~NULL ELSE date END AS e FROM orders
SELECT COALESCE(ABS(NULL), date) AS a, IFNULL(ROUND(NULL, 1), date) AS b, IF(_id IS NULL, -NULL, date) AS c, CASE WHEN _id IS NULL THEN 1e0 ELSE date END AS d FROM orders
SELECT IFNULL(CASE WHEN NULL THEN date WHEN `shipping.method` <= 'a' THEN NULL ELSE TIMESTAMP '2021-01-01 00:00:00' END, '2023-12-31 23:59:59') AS a, CONCAT(CASE WHEN FALSE THEN date WHEN `shipping.method` <= 'a' THEN NULL ELSE TIMESTAMP '2021-01-01 00:00:00' END) AS b, CONCAT(COALESCE(IF(FALSE, date, NULL), TIMESTAMP '2021-01-01 00:00:00')) AS c FROM orders
SELECT IFNULL(CASE WHEN `shipping.method` <= 'a' THEN DATE_ADD(date, INTERVAL NULL DAY) ELSE TIMESTAMP '2021-01-01 00:00:00' END, 'x') AS a, CONCAT(CASE WHEN FALSE THEN date ELSE DATE(date) END) AS b, CONCAT(CASE WHEN FALSE THEN date WHEN order_no > 0 THEN DATE(date) END) AS c FROM orders
SELECT TIMEDIFF(CONCAT_WS(', ', TIMESTAMP '2024-01-01 00:00:00'), TIMESTAMP '2024-03-01 00:00:00') AS a, TIMEDIFF(CONCAT(TIMESTAMP '2024-01-01 00:00:00'), TIMESTAMP '2024-03-01 00:00:00') AS b, TIMEDIFF(LOWER('10:00:00.5'), '01:00:00') AS c, TIMEDIFF(CONCAT('10:00:00'), TIME '01:00:00.25') AS d
SELECT TIMEDIFF(CONCAT_WS(', ', TIMESTAMP '2024-01-01 00:00:00'), TIMESTAMP '2024-03-01 00:00:00') AS c FROM (SELECT TRUE AS c6 FROM products_tags AS t1) AS d7
# A double CASE folded to its decimal branch keeps the CASE's unfixed decimals
SELECT IF(NULL, 1e0, 0.1 / stock) AS a, CASE WHEN NULL THEN 1e0 WHEN TRUE THEN 0.1 / stock END AS b, CONCAT(IF(NULL, 1e0, 0.1 / stock)) AS c FROM products
SELECT IF(NULL, 1.5e0, 2.25) AS a, IF(NULL, 1e0, 0.1 / 3) AS b
# A decimal CASE folded to one branch, or with branches dropped, shows the most places of every result made a text
SELECT CAST(IF(NULL, 99.99 - 0.1, 0.1 + `items.qty`) AS CHAR) AS a, CONCAT(CASE WHEN NULL THEN 1.234 ELSE `items.qty` + 0.5 END) AS b, CONCAT(IF(NULL, 1.25, `items.qty`)) AS c, CONCAT(IF(NULL, 1.25, `items.unit_price`)) AS d, CONCAT(CASE WHEN FALSE THEN 1.234 WHEN `items.qty` > 2 THEN `items.qty` + 0.5 ELSE 0 END) AS e, IF(NULL, 99.99, `items.qty` + 0.5) AS f FROM orders_items
SELECT CONCAT(IF(NULL, 99.99 - 0.1, 0.1 + `items.qty`)) AS a, COUNT(*) AS n FROM orders_items GROUP BY a
SELECT 'x' AS a UNION ALL SELECT IF(NULL, 99.99, `items.qty` + 0.1) FROM orders_items GROUP BY `items.qty`
SELECT 'x' AS a UNION ALL SELECT DISTINCT CASE WHEN NULL THEN 2.125 ELSE `items.qty` + 0.5 END FROM orders_items
SELECT CONCAT(COALESCE(NULL, CASE WHEN NULL THEN 7.125 ELSE stock + 0.5 END)) AS a, CONCAT(IFNULL(NULL, stock + 0.5)) AS b, CONCAT(IF(NULL, 2.5, IF(NULL, 0.125, stock - 0.5))) AS c FROM products

# ---- a union's TIMEs and datetimes take the column's fractional digits, also read again by CONCAT ----
SELECT CONCAT(t) AS c FROM (SELECT TIME '10:00:00.5' AS t UNION ALL SELECT TIME '01:00:00') d
SELECT CONCAT(t) AS a, LENGTH(t) AS b FROM (SELECT CAST(stock AS TIME) AS t FROM products WHERE _id < 'P-0004' UNION ALL SELECT TIME '01:00:00.25') d
SELECT CONCAT(t) AS c FROM (SELECT TIMEDIFF(date, '2024-01-01') AS t FROM orders WHERE order_no < 20240000004 UNION ALL SELECT TIME '01:00:00') d
SELECT 1 AS c UNION ALL (SELECT TIME '10:00:00' UNION ALL SELECT TIMESTAMP '2024-01-01 10:00:00')
SELECT CONCAT(c) AS c FROM (SELECT TIME '10:00:00' AS c UNION ALL SELECT TIMESTAMP '2024-01-01 10:00:00') d
SELECT CONCAT(c) AS c FROM (SELECT CAST(stock AS TIME) AS c FROM products WHERE _id < 'P-0004' UNION ALL SELECT DATE '2024-01-01') d
SELECT CONCAT(c) AS c FROM (SELECT CAST(stock AS TIME) AS c FROM products WHERE _id < 'P-0004' UNION ALL SELECT date FROM orders WHERE order_no < 20240000004) d
SELECT CONCAT(c) AS c FROM (SELECT DATE '2024-01-01' AS c UNION ALL SELECT TIMESTAMP '2024-01-01 10:00:00') d
# A chain of unions is typed whole: a TIME beside a datetime and a number keeps its text
SELECT date AS c FROM orders WHERE order_no < 20240000004 UNION ALL SELECT CAST(stock AS TIME) FROM products WHERE _id < 'P-0004' UNION ALL SELECT stock FROM products WHERE _id < 'P-0003'
SELECT CAST(stock AS TIME) AS c FROM products WHERE _id < 'P-0004' UNION ALL SELECT 7 UNION ALL SELECT date FROM orders WHERE order_no < 20240000004
# A DISTINCT step of TIMEs before a date: the TIMEs are read as TIMEs above the step's grouping
SELECT CAST(signup AS TIME) AS c FROM customers WHERE _id < 4 UNION SELECT CAST(signup AS TIME) FROM customers WHERE _id < 3 UNION SELECT DATE '2023-01-01' FROM customers
SELECT 'a' AS k, CAST(TIMESTAMP '2024-01-01 00:00:00' AS TIME) AS c FROM customers_phones UNION SELECT 'a', NULL FROM orders_items UNION SELECT 'a', DATE '2023-01-01' FROM customers
SELECT CONCAT(c) AS c FROM (SELECT date AS c FROM orders WHERE order_no < 20240000004 UNION ALL SELECT TIME '10:00:00' UNION ALL SELECT 1) d
SELECT d.c FROM (SELECT TIMEDIFF(CONCAT(TIMESTAMP '2024-01-01 10:00:00'), TIMESTAMP '2024-01-01 00:00:00') AS c) AS d
SELECT TIMEDIFF(CONCAT('10:00:00'), '01:00:00') AS c UNION ALL SELECT TIME '01:00:00'
# A TIME of constant texts (not literals) is typed by their digits, so the columns of CTEs, derived tables and unions above it show them
WITH w AS (SELECT TIMEDIFF(CONCAT('10:00:00'), '01:00:00') AS c) SELECT c FROM w
SELECT d.c, COUNT(*) AS n FROM (SELECT TIMEDIFF(CONCAT('10:00:00'), '01:00:00') AS c FROM customers) d GROUP BY d.c
SELECT d.c, d.n FROM (SELECT TIMEDIFF(CONCAT('10:00:00'), '01:00:00') AS c, COUNT(*) AS n FROM customers GROUP BY c) d
SELECT c FROM (SELECT TIMEDIFF(CONCAT('10:00:00'), '01:00:00') AS c UNION ALL SELECT TIME '01:00:00.5') u
SELECT CONCAT(c) AS c FROM (SELECT TIMEDIFF(CONCAT('10:00:00'), '01:00:00') AS c UNION ALL SELECT TIME '01:00:00.25') u
SELECT CAST(stock AS TIME) AS c FROM products WHERE _id < 'P-0002' UNION ALL SELECT TIMEDIFF(CONCAT('10:00:00'), '01:00:00')
SELECT d.a, d.b, d.e FROM (SELECT TIMEDIFF(CONCAT(1.5), '01:00:00') AS a, TIMEDIFF(CONCAT_WS('.', '10:00:00', '25'), '01:00:00') AS b, COALESCE(TIMEDIFF(LOWER('10:00:00'), '01:00:00'), TIME '01:00:00') AS e) d
SELECT d.c FROM (SELECT _id, CASE WHEN _id > 1 THEN TIMEDIFF(CONCAT('10:00:00'), '01:00:00') ELSE TIME '01:00:00' END AS c FROM customers WHERE _id < 3) d
SELECT GREATEST(d.c, TIME '01:00:00') AS g, IFNULL(d.c, TIME '02:00:00') AS h FROM (SELECT _id, TIMEDIFF(CONCAT('10:00:00'), '01:00:00') AS c FROM customers WHERE _id < 3) d
# A constant text that reads as no TIME (a blank, minutes past 59) types TIMEDIFF with six digits
SELECT TIME '23:59:59.5' AS c UNION ALL SELECT TIMEDIFF(NULL, '')
SELECT c FROM (SELECT TIMEDIFF('', '01:00:00') AS c UNION ALL SELECT TIME '01:00:00.5') u
SELECT TIME '23:59:59.5' AS c UNION ALL SELECT TIMEDIFF(NULL, CONCAT('10:70:00'))
# A number written with an exponent reads as no TIME
SELECT CAST('1e5' AS TIME) AS a, TIMEDIFF('10:00:00', '2.5E-3') AS b, HOUR('12:30:45e1') AS c, CAST('5 Eagles' AS TIME) AS d, CAST('1e' AS TIME) AS e
SELECT TIME '23:59:59.5' AS c UNION ALL SELECT TIMEDIFF(NULL, '1e5')

# ---- a subquery of constant texts compares with constant texts in the connection's collation ----
SELECT COUNT(*) AS n FROM customers t1 WHERE MONTHNAME(t1.signup) > ANY (SELECT 'it''s' FROM products)
SELECT SUM(MONTHNAME(t1.signup) IN (SELECT 'january' FROM products)) AS a, SUM(MONTHNAME(t1.signup) NOT IN (SELECT 'JANUARY' FROM products)) AS b, SUM(MONTHNAME(t1.signup) = (SELECT 'january')) AS c, SUM('MAY' IN (SELECT MONTHNAME(signup) FROM customers)) AS d, SUM(MONTHNAME(t1.signup) >= ALL (SELECT 'june' UNION SELECT 'J')) AS e FROM customers t1
SELECT COUNT(*) AS n FROM customers t1 WHERE (SELECT 'JANUARY') = (SELECT MONTHNAME(signup) FROM customers c WHERE c._id = t1._id)
SELECT COUNT(*) AS n FROM products t1 WHERE name IN (SELECT UPPER(name) FROM products) OR UPPER(name) = ANY (SELECT name FROM products)

# ---- a constant decimal quotient pushed down keeps the digits the database divides with ----
SELECT DATEDIFF(DATE '2024-07-04', TIMESTAMP '2021-01-01 00:00:00') DIV (10.0 / 2.25) AS a, 1280 DIV (10.0 / 2.25) AS b, (stock * 0 + 1280) DIV (10.0 / 2.25) AS c, (10.0 / 2.25) * 1000000000000000000 AS d FROM products WHERE stock > 280

# ---- NATURAL groups with the other join words, from the left ----
SELECT COUNT(*) AS n FROM (SELECT 1 AS x) a CROSS JOIN (SELECT 2 AS y) b NATURAL JOIN (SELECT 1 AS x UNION SELECT 3) c
SELECT x, y FROM (SELECT 1 AS x) a JOIN (SELECT 2 AS y) b NATURAL RIGHT JOIN (SELECT 1 AS x UNION SELECT 3) c
SELECT COUNT(*) AS n FROM (SELECT 1 AS x) a STRAIGHT_JOIN (SELECT 2 AS y) b NATURAL LEFT JOIN (SELECT 1 AS x UNION SELECT 3) c
SELECT COUNT(*) AS n FROM (SELECT 1 AS x, 1 AS y) a NATURAL JOIN (SELECT 1 AS y UNION SELECT 2) b NATURAL LEFT JOIN (SELECT 1 AS x, 5 AS z UNION SELECT 7, 5) c
error: SELECT COUNT(*) FROM customers c JOIN orders o NATURAL JOIN customers_phones ph

# ---- adjacent texts are one text ----
SELECT 'a' 'b' AS a, 'it''s' ' ok' AS b, '' 'x' AS c, CONCAT('a' "b", 'c') AS d, LENGTH('ab' 'cd') AS e
SELECT _id FROM customers WHERE name = 'Hana' ' Garcia' OR name LIKE 'Sami' ' %' ORDER BY _id

# ---- a nested join: a second ON is the condition of the join before the one that took the first ----
SELECT COUNT(*) AS n, COUNT(c._id) AS m FROM customers a JOIN orders b LEFT JOIN products c ON c.stock = b.customer_id ON b.customer_id = a._id
ordered: SELECT a.name, c.name AS p FROM customers a LEFT JOIN orders b JOIN products c ON c.stock = b.customer_id ON b.customer_id = a._id ORDER BY 1, 2 LIMIT 4
SELECT COUNT(*) AS n FROM customers a JOIN orders b JOIN products c JOIN customers_phones d ON d._id = c.stock ON c.stock = b.customer_id ON b.customer_id = a._id
SELECT COUNT(*) AS n FROM customers a JOIN orders b JOIN products c USING (_id) ON b.customer_id = a._id
error: SELECT COUNT(*) AS n FROM customers a JOIN orders b ON b.customer_id = a._id ON a._id = 1
error: SELECT COUNT(*) AS n FROM customers a NATURAL JOIN orders b JOIN products c ON c.stock = b.customer_id ON b.customer_id = a._id

# ---- a parenthesised list of FROM items: its items cross-joined, each a whole chain ----
SELECT COUNT(*) AS n FROM (customers c, orders o) JOIN customers_phones ph ON ph._id = c._id AND o.customer_id = c._id
SELECT COUNT(*) AS n FROM customers c LEFT JOIN (orders o, customers_phones ph) ON o.customer_id = c._id AND ph._id = c._id
SELECT COUNT(*) AS n FROM (customers c, orders o JOIN customers_phones ph ON ph._id = o.customer_id, products p) WHERE p.stock < 50 AND c._id = o.customer_id
SELECT c.name, o.order_no FROM (customers c, (orders o, products p)) WHERE o.customer_id = c._id AND c._id = 3 AND p._id = 'P-0001' ORDER BY 2
error: SELECT COUNT(*) FROM (customers c, orders o JOIN customers_phones ph ON ph._id = c._id)
error: SELECT COUNT(*) FROM (customers, customers)

# ---- ROUND and TRUNCATE take their places from arithmetic and casts of literals as from a literal ----
SELECT ROUND(2.25, CAST(0 AS DECIMAL(10,2))) AS a, ROUND(2.25, 1 + 0) AS b, TRUNCATE(2.256, 2 - 1) AS d, ROUND(2.256, -(-1)) AS e, ROUND(2.256, 4 DIV 2) AS f, ROUND(stock * 1.5, 3 - 3) AS g, TRUNCATE(CAST(stock AS DECIMAL(8,3)), 2 - 1) AS h, ROUND(price, 1 + 1) AS i FROM products WHERE stock > 280

# ---- TIME_TO_SEC of a time with a fraction gives its places to a union column ----
SELECT 2 AS c6 FROM customers_phones WHERE _id < 3 UNION SELECT TIME_TO_SEC(t18.signup) FROM customers t18 WHERE t18._id < 4
SELECT 2 AS c6 UNION SELECT TIME_TO_SEC(TIME '10:00:00.25') UNION SELECT TIME_TO_SEC(TIME '-10:00:01.5')

# ---- a correlated subquery that FIELD, COALESCE or IFNULL repeats is looked up once and read by each copy ----
SELECT t1._id, FIELD((SELECT MIN(t9.order_no) FROM orders t9 WHERE t9.customer_id = t1._id), 20240000012, 20240000021, 20240000034) AS f, IFNULL(IFNULL((SELECT MAX(t9.status) FROM orders t9 WHERE t9.customer_id = t1._id AND t9.status = 'paid'), (SELECT MAX(t9.status) FROM orders t9 WHERE t9.customer_id = t1._id)), 'none') AS s FROM customers t1 WHERE t1._id < 12
SELECT phones, SUM(FIELD((SELECT COUNT(*) FROM orders t9 WHERE t9.customer_id = t1._id), 0, 1, 2, 3)) AS n FROM customers_phones t1 GROUP BY phones HAVING SUM(FIELD((SELECT COUNT(*) FROM orders t9 WHERE t9.customer_id = t1._id), 0, 1, 2, 3)) > 1 ORDER BY phones LIMIT 5

# ---- a left join's further condition reads an array table's key as NULL where an earlier left join found no element ----
SELECT COUNT(t22._id) AS n, COUNT(*) AS m FROM products AS t20 LEFT JOIN products_tags AS t21 ON (t20._id = t21._id) LEFT JOIN products AS t22 ON t20._id = t22._id AND t22._id = t21._id
SELECT COUNT(*) AS n FROM products AS t20 LEFT JOIN products_tags AS t21 ON (t20._id = t21._id) LEFT JOIN products AS t22 ON ((t20._id = t22._id) AND !((t22._id != t21._id))) WHERE (t22.category > 'paid')
SELECT t20._id, t21.tags_idx, t22.name FROM products AS t20 LEFT JOIN products_tags AS t21 ON t20._id = t21._id LEFT JOIN products AS t22 ON t20._id = t22._id AND t22._id = t21._id AND t22.stock > 100 ORDER BY 1, 2, 3

# ---- a remainder or quotient of a zero by NULL is NULL pushed down too ----
SELECT DISTINCT MOD(CAST('0' AS DECIMAL(20,6)), 99.99 / t3.phones_idx) AS c FROM customers_phones t3
SELECT DISTINCT CAST('0' AS DECIMAL(20,6)) / (99.99 / t3.phones_idx) AS c, 0.0 % NULLIF(t3.phones_idx, 0) AS d FROM customers_phones t3

# ---- ADDDATE and SUBDATE take an interval whose amount is in parentheses ----
SELECT DATE(ADDDATE('2024-02-29', INTERVAL (0 * 5) WEEK)) AS a, DATE(SUBDATE(DATE '2024-03-01', INTERVAL (1 + 1) DAY)) AS b, DATE(ADDDATE(DATE '2024-01-31', INTERVAL (stock DIV 100) MONTH)) AS c FROM products WHERE stock > 280

# ---- an object id beside a number or a date in a union makes the column text ----
SELECT 1 AS c FROM customers HAVING NULL UNION DISTINCT SELECT NULLIF(t7._id, '20240102') FROM orders_items AS t7
SELECT 1 AS c UNION SELECT _id FROM orders UNION SELECT 1.5 ORDER BY 1 LIMIT 5
SELECT _id AS c FROM orders WHERE order_no < 20240000004 UNION ALL SELECT DATE '2024-01-01' ORDER BY 1

# ---- an aggregate of a constant folded to NULL accumulates NULL pushed down ----
SELECT category FROM products GROUP BY category HAVING MAX(LOG(-0.5 / 50)) IS NULL
SELECT category, COUNT(*) AS n FROM products GROUP BY category HAVING MIN(LOG(-0.5 / 50)) IS NULL

# ---- a TIME beside a decimal quotient in a union makes a text column as wide as a TIME(n) ----
SELECT TIME '01:00:00' AS c UNION SELECT 1.5 / 1
SELECT TIME '01:00:00.5' AS c UNION SELECT 1.5 / 1
SELECT CAST(NULL AS TIME) AS c UNION SELECT 1.25 / 1
SELECT TIMEDIFF(NULL, NULL) AS c FROM customers_phones UNION SELECT GREATEST(0, (1.5 / 1)) FROM customers_phones

# ---- a derived table MySQL stores holds a column of NULL as a text, which types what reads it; a merged one's stays NULL ----
SELECT COALESCE(d.c, -7e-1) AS a FROM (SELECT DISTINCT NULL AS c FROM customers) d
SELECT CASE WHEN TRUE THEN 1 ELSE d.c END AS a, COALESCE(d.c, 5) + 0 AS x FROM (SELECT NULL AS c FROM customers GROUP BY 1) d
SELECT COALESCE(d.c, -7e-1) AS a FROM (SELECT NULL AS c, COUNT(*) AS n FROM customers) d
WITH w AS (SELECT NULL AS c FROM customers LIMIT 2) SELECT COALESCE(w.c, 1.5) AS a FROM w
SELECT COALESCE(d.c, -7e-1) AS a FROM (SELECT NULL AS c FROM customers WHERE _id = 1) d
differs: MySQL stores the column as BINARY(0), whose texts beside it compare and order as bytes; MariaDB's is a text of the connection's collation :: SELECT COALESCE(d.c, 'a') = 'A' AS a, IFNULL(d.c, 'b') < 'B' AS b, CONCAT(COALESCE(d.c, ''), 'a') = 'A' AS c, COALESCE(d.c, c.name) = 'hana garcia' AS e FROM (SELECT DISTINCT NULL AS c FROM customers) d, customers c WHERE c._id < 3
differs: MySQL stores the column as BINARY(0), whose texts beside it compare and order as bytes; MariaDB's is a text of the connection's collation :: ordered: SELECT COALESCE(d.c, u.x) AS v, COUNT(*) AS n FROM (SELECT NULL AS c FROM customers LIMIT 1) d, (SELECT 'a' AS x UNION ALL SELECT 'B' UNION ALL SELECT 'A') u GROUP BY v ORDER BY v
differs: MySQL stores the column as BINARY(0), whose texts beside it compare and order as bytes; MariaDB's is a text of the connection's collation :: WITH w AS (SELECT NULL AS c, COUNT(*) AS k FROM customers) SELECT MIN(COALESCE(w.c, u.x)) AS a, MAX(COALESCE(w.c, u.x)) AS b, COUNT(DISTINCT COALESCE(w.c, u.x)) AS n FROM w, (SELECT 'a' AS x UNION ALL SELECT 'B' UNION ALL SELECT 'A') u
# ... yet a union takes such a column for the NULL it was made of: beside an integer side the union's column is an integer
SELECT 0 AS a FROM products_tags UNION SELECT d.c FROM (SELECT NULL AS c FROM customers ORDER BY 1 LIMIT 3) d
WITH w AS (SELECT NULL AS c FROM customers LIMIT 2) SELECT 1.5 AS a UNION ALL SELECT w.c FROM w ORDER BY 1
WITH q AS (SELECT d.c AS c FROM (SELECT NULL AS c, 'a' AS k FROM customers ORDER BY k LIMIT 3) d) SELECT 1 AS a, 0 AS b FROM products_tags UNION SELECT 1, q.c FROM q
SELECT d.c AS a FROM (SELECT DISTINCT NULL AS c FROM customers) d UNION SELECT 'x' ORDER BY 1
# ... and lends no shape: the decimals' places or a double's fixed decimals are the other sides' (1.5 written 1.50)
SELECT 3.75 AS a FROM products_tags UNION ALL SELECT d.c FROM (SELECT NULL AS c FROM customers LIMIT 2) d UNION SELECT 1.5 FROM orders
SELECT CONCAT(u.c) AS a FROM (SELECT ROUND(1.2e0, 2) AS c UNION SELECT w.c FROM (SELECT NULL AS c FROM customers LIMIT 1) w UNION SELECT TRUNCATE(price, 1) FROM products) u

# ---- EXTRACT of the day's units with the clock reads a text as a TIME, as MySQL does: its day 0 and its hours all of the span's ----
SELECT EXTRACT(DAY_HOUR FROM '2024-01-02 10:00:00') AS a, EXTRACT(DAY_SECOND FROM '-10:20:30') AS b, EXTRACT(DAY_HOUR FROM DATE '2024-01-02') AS c, EXTRACT(DAY_MICROSECOND FROM TIMESTAMP '2024-01-02 03:04:05') AS d
differs: MySQL reads a digit run as a TIME, 2024 hours held at 838:59:59; MariaDB reads it as 2024:01:02, 84 days and 8 hours :: SELECT EXTRACT(DAY_MICROSECOND FROM '20240102') AS a
differs: MySQL's day of a TIME is 0 and its hours all of the span's; MariaDB makes whole days of them (106) :: SELECT EXTRACT(DAY_HOUR FROM TIME '30:00:00') AS a, EXTRACT(DAY_MINUTE FROM '100:20:00') AS b
SELECT ROUND(-3.75, (50 < 0)) AS a, TRUNCATE(-3.75, (50 < 0)) AS b, ROUND(price, 1 < 2) AS c FROM products ORDER BY _id LIMIT 3

# ---- REGEXP matches letters of either case unless a binary string asks otherwise, anchors at the text's ends and takes no line feed for a dot, on both roads ----
differs: REGEXP matches letters of either case here, as LIKE does and as MySQL does under its case-blind collations; the corpus's MariaDB tables compare bytes (utf8mb4_bin), under which REGEXP matches case by case :: SELECT SUM(name REGEXP 'compact') AS a, SUM(name REGEXP '^COMPACT') AS b, SUM(CONCAT(name, '\nx') REGEXP '^x') AS c, SUM(CONCAT(name, '\nx') REGEXP 'r.x') AS d, SUM(CAST(name AS BINARY) REGEXP 'compact') AS e FROM products
differs: REGEXP matches letters of either case here, as LIKE does and as MySQL does under its case-blind collations; the corpus's MariaDB tables compare bytes (utf8mb4_bin), under which REGEXP matches case by case :: SELECT name FROM products WHERE name REGEXP 'planter$' ORDER BY name
SELECT 'ABC' REGEXP 'b' AS a, 'line\nbreak' RLIKE '^.{3,8}$' AS b, 'ab\nc' REGEXP '^c' AS c, 'ab\nc' REGEXP 'b.c' AS d
# a negated bracket expression takes a line feed (a dot does not)
SELECT SUM(CONCAT(name, '\nx') REGEXP '[^a-zA-Z0-9 ]x') AS a, SUM(CONCAT('x\n', name) REGEXP '^x[^y]') AS b, SUM(CONCAT(name, '\nx') REGEXP '^[^0-9]*$') AS c, SUM(CONCAT(name, '\nx') REGEXP '[^x]x') AS d, 'line\nbreak' REGEXP '^[^0-9]*$' AS e, 'line\n1' REGEXP '^[^0-9]*$' AS f FROM products
SELECT 'ab\n' REGEXP 'b$' AS a, 'ab\n\n' REGEXP 'b$' AS b, 'ab\nc' REGEXP 'b$' AS c, '\n' REGEXP '^$' AS d, 'ab\n' NOT REGEXP '^ab$' AS e
peer: the peer's $ holds at the text's very end only, where the database's holds before a final line feed too :: SELECT SUM(CONCAT(name, '\n') REGEXP 'r$') AS a, SUM(CONCAT(name, '\n\n') REGEXP 'r$') AS b, SUM(CONCAT(name, '\nx') REGEXP 'r$') AS c FROM products

# ---- ABS, ROUND and TRUNCATE of a text are doubles, and LEAST and GREATEST of a double and a decimal a double, as MySQL types them ----
SELECT 0 AS a UNION SELECT ABS('5') UNION SELECT ROUND('5.55', 1) UNION SELECT ABS(0x64)
SELECT 'a' AS c UNION SELECT LEAST(2.5e1, 10.0) UNION SELECT GREATEST(1e0, 2.5) UNION SELECT LEAST(3, 2.50)
SELECT 'a' AS c UNION SELECT LEAST(price, 10.0) FROM products UNION SELECT GREATEST(price * 1e0, 2.50) FROM products ORDER BY 1 LIMIT 4

# ---- a condition of constants is settled before any row is read: its error is the statement's though the database's filter leaves no row ----
error: SELECT t1._id FROM products_tags AS t1 WHERE (POW(-3.75, 2.25) <> 1e3) AND (CONCAT(t1.tags, t1._id) IN ('Kari Silva', 'Deluxe Kite'))
error: SELECT COUNT(*) FROM products WHERE _id = 'x' AND EXP(1000) > 1
SELECT COUNT(*) AS n FROM products WHERE _id = 'P-0001' AND 1 + 1 = 2 AND LN(-1) IS NULL

# ---- a decimal ROUND pushed down keeps its places, which a quotient of it computed in memory takes its own from ----
SELECT CASE WHEN TRUE THEN (SUM(DISTINCT (-3.75 / -3.75)) / COUNT(*)) ELSE 0 END AS a, SUM(DISTINCT 1.5 / 1) / 7 AS b FROM orders
SELECT SUM(DISTINCT ROUND(price, 2)) / COUNT(*) AS a, SUM(DISTINCT ROUND(price * 1.0, 3)) / 7 AS b, SUM(DISTINCT ROUND(1.25, 0)) / 3 AS c FROM products

# ---- ABS of a NULL as written is a DOUBLE of no decimals: beside a decimal quotient in a union the column shows the quotient's places ----
SELECT ABS(NULL) AS a UNION SELECT 2.25 / 99.99
SELECT ABS(NULL) AS a FROM products UNION SELECT 2.25 / stock FROM products
# a DOUBLE column of fixed decimals (a quotient beside NULL / 0) tells its rows apart and orders them at those decimals, on both roads
SELECT COUNT(*) AS n, COUNT(DISTINCT c) AS m FROM (SELECT 0.1 / stock AS c FROM products UNION SELECT NULL / 0 FROM customers) d
SELECT COUNT(*) AS n FROM (SELECT 2.25 / stock AS c FROM products UNION SELECT COALESCE(NULL * 2, 2.25 / stock) FROM products) d
SELECT 0.1 / stock AS c, NULL AS e FROM products UNION SELECT 1.5, 0 FROM customers UNION ALL (SELECT NULL / 0, 0 FROM customers_phones)
ordered: SELECT 0.1 / stock AS c FROM products UNION SELECT NULL / 0 FROM customers ORDER BY 1 LIMIT 8

# ---- DIV of a double takes every digit of its shortest text, also pushed down ----
SELECT `items.discount` AS d, -150.735 DIV MOD(300 / 1, `items.discount`) AS q FROM orders_items WHERE `items.discount` > 0.1
SELECT 0.30000000000000004e0 DIV 1e-17 AS a, (price - 0.2e0) DIV 0.1e0 AS e FROM products WHERE _id < 'P-0004'

# ---- hexadecimal and bit literals: binary strings of their bytes, the unsigned integer they spell in arithmetic ----
SELECT 0x41 AS a, X'4142' AS b, 0b1000011 AS c, B'1000100' AS d, x'' AS e, 0x41 = 'A' AS f, 0x41 = 65 AS g, 0x41 < 'B' AS h
SELECT 0x41 + 0 AS a, b'101' + 0 AS b, 0x4142 * 2 AS c, -0x41 AS d, ~0x41 AS e, 0x41 DIV 2 AS f, 0x010000000000000002 + 0 AS g, CAST(0x41 AS UNSIGNED) AS h, CAST(0x41 AS CHAR) AS i, CAST(0x41 AS SIGNED) AS j
SELECT _id, stock + 0x10 AS s, stock * b'10' AS m, CONCAT(name, 0x21) AS n, -0x41 + stock AS u FROM products WHERE stock > 0x64 AND category <> X'626F6F6B73'
SELECT category, COUNT(*) AS n FROM products WHERE stock IN (0x011E, 286, b'0') OR category IN (0x746F7973) GROUP BY category HAVING category > 0x67
SELECT CASE WHEN stock > 0x64 THEN 0x4869 ELSE X'4C6F' END AS c, COUNT(*) AS n FROM products GROUP BY c
SELECT 0x41 AS c UNION SELECT name FROM products WHERE LEFT(name, 1) = 0x44
SELECT MAX(0x41) AS a, MIN(b'1000010') AS b, SUM(0x10) AS s, COUNT(*) AS n FROM customers WHERE loyalty_points BETWEEN 0x03E8 AND 0x07D0
# MIN and MAX of binary strings are binary strings, so their columns are too.
SELECT MAX(CAST(name AS BINARY)) AS a, UPPER(MIN(CAST(name AS BINARY))) AS u, MAX(name) AS n FROM customers
SELECT status, MAX(CAST(status AS BINARY)) AS m FROM orders GROUP BY status
SELECT stock = 0x011E AS e, price > 0x32 AS p, LENGTH(X'00FF') AS l, 0x7A > 0x61 AS g, CONCAT(0x41, 1) AS h, ABS(0x41) AS i, COALESCE(NULL, 0x41) AS j, IF(stock > 0, 0x41, 'b') AS k FROM products
error: SELECT X'414' AS a
error: SELECT b'012' AS a
# A merged derived table or CTE puts its literal in the query that reads it, so read as a number its column is the integer the literal spells; one computed apart (DISTINCT, GROUP BY, an aggregate, LIMIT, a union, no table read) stores a binary string, which reads as its text's number.
WITH q3(n4, n5) AS (SELECT 0b1111000 AS c2, b'1111000' AS c3 FROM orders t1) SELECT w5.n4 + 0 AS s, CEIL(w5.n5) AS c FROM q3 AS w5
SELECT d.n, d.n + 0 AS a, -d.n AS b, d.n * 2 AS c, d.n = 65 AS e, d.n = 'A' AS f, ABS(d.n) AS g, CONCAT(d.n, 'b') AS h, d.k FROM (SELECT 0x41 AS n, b'1000010' AS k, name FROM products WHERE stock > 100) d
SELECT SUM(d.n) AS s, COUNT(*) AS c FROM (SELECT 0x41 AS n FROM products ORDER BY stock) d WHERE d.n > 64
SELECT d.n + 0 AS a, COUNT(*) AS c FROM (SELECT 0x41 AS n, stock FROM products) d WHERE d.stock > 100 GROUP BY d.n ORDER BY d.n
SELECT e.m + 0 AS a, (SELECT f.n * 2 FROM (SELECT 0x41 AS n FROM orders) f WHERE f.n = e.m LIMIT 1) AS b FROM (SELECT d.n AS m FROM (SELECT 0x41 AS n FROM products) d) e
WITH q AS (SELECT 0x41 AS n, _id FROM products) SELECT a._id, a.n + b.n AS s FROM q a JOIN q b USING (_id) WHERE a._id < 'P-0004'
SELECT p._id, d.n + 0 AS a, d.n = 65 AS e, d.n FROM products p LEFT JOIN (SELECT 0x41 AS n, _id FROM products WHERE stock > 100) d ON d._id = p._id ORDER BY p._id
SELECT p._id, d.n * 1 AS a FROM (SELECT 0x41 AS n, _id FROM products WHERE stock > 100) d RIGHT JOIN products p ON d._id = p._id ORDER BY p._id
SELECT p._id, (SELECT d.n + 0) AS a, (SELECT (SELECT d.n * 2 FROM orders LIMIT 1)) AS b, (SELECT e.n + 0 FROM (SELECT 0x41 AS n FROM products) e WHERE e.n = d.n LIMIT 1) AS c FROM products p LEFT JOIN (SELECT 0x41 AS n, _id FROM products WHERE stock > 100) d ON d._id = p._id ORDER BY p._id
SELECT p._id, (SELECT d.n + 0) AS a FROM products p JOIN (SELECT 0x41 AS n, _id FROM products WHERE stock > 100) d ON d._id = p._id WHERE p._id < 'P-0010' ORDER BY p._id
SELECT p._id, x.n + 0 AS a FROM products p LEFT JOIN ((SELECT 0x41 AS n, _id FROM products WHERE stock > 100) x JOIN products q USING (_id)) ON x._id = p._id ORDER BY p._id
SELECT d.n + 0 AS a, COUNT(*) AS c FROM products p LEFT JOIN (SELECT 0x41 AS n FROM products) d ON p.stock < 0 GROUP BY d.n + 0
SELECT d.n + 0 AS a FROM (SELECT DISTINCT 0x41 AS n FROM products) d
SELECT d.n + 0 AS a FROM (SELECT 0x41 AS n FROM products GROUP BY category) d
SELECT a.n + 0 AS a, b.n + 0 AS b, c.n + 0 AS c, e.n + 0 AS e FROM (SELECT 0x41 AS n FROM products LIMIT 1) a, (SELECT 0x41 AS n, COUNT(*) AS k FROM products) b, (SELECT 0x41 AS n FROM products UNION ALL SELECT 0x42 FROM orders LIMIT 2) c, (SELECT 0x41 AS n) e
differs: MySQL computes a derived table with a subquery in its select list apart, so its literal column is a stored binary string there; MariaDB merges it :: SELECT d.n + 0 AS a FROM (SELECT 0x41 AS n, (SELECT 1) AS s FROM products) d

# ---- a text read as a double keeps its exponent in the mysql conversion mode ----
mysql: SELECT _id, '1e3' * 1 AS a, -'1e3' AS b, -' -2.5E-1x' AS c, '1e' + 0 AS d, '2e1' / 4 AS f, stock + '1e2' AS g FROM products WHERE _id < 'P-0004'

# ---- a volatile operand of CASE x WHEN, ELT, FIELD, IFNULL, NULLIF, COALESCE and IN lists evaluated once per row; deep nestings of them and of GREATEST and LEAST ----
SELECT COUNT(*) AS n FROM products p1, products p2 WHERE ELT(FLOOR(RAND() * 3) + 1, 'a', 'b', 'c') IS NULL
SELECT COUNT(*) AS n FROM products p1, products p2 WHERE CASE FLOOR(RAND() * 2) WHEN 0 THEN 'x' WHEN 1 THEN 'y' END IS NULL
SELECT COUNT(*) AS n FROM products p1, products p2 WHERE CASE RAND() < 0.5 WHEN TRUE THEN 1 WHEN FALSE THEN 0 END IS NULL
SELECT COUNT(*) AS n FROM products p1, products p2 WHERE FIELD(FLOOR(RAND(7) * 3), 0, 1, 2) = 0
differs: MariaDB computes NULLIF's first operand a second time when it gives it; here it is computed once, as CASE WHEN a = b THEN NULL ELSE a END reads it :: SELECT COUNT(*) AS n FROM products p1, products p2 WHERE COALESCE(NULLIF(RAND() > 0.5, 0), 2) = 0
differs: MariaDB computes NULLIF's first operand a second time when it gives it; here it is computed once, as CASE WHEN a = b THEN NULL ELSE a END reads it :: SELECT SUM(IFNULL(NULLIF(FLOOR(RAND() * 2), 0), 5) = 0) AS z, SUM(IFNULL(NULLIF(FLOOR(RAND(3) * 2), 0), 5) IS NULL) AS n FROM products p1, products p2
SELECT COUNT(*) AS n FROM products p1, products p2 WHERE IFNULL(CASE WHEN RAND() < 0.5 THEN NULL ELSE 1 END, 2) IS NULL
SELECT _id, IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(loyalty_points, NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL) AS v FROM customers ORDER BY _id
SELECT _id, COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(COALESCE(`address.city`, NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL), NULL) AS v FROM customers ORDER BY _id
SELECT _id, NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(NULLIF(stock, 0), 1), 2), 3), 4), 5), 6), 7), 8), 9), 10), 11), 12), 13), 14), 15), 16), 17), 18), 19) AS v FROM products ORDER BY _id
SELECT COUNT(*) AS n FROM products WHERE IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(IFNULL(name, 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x'), 'x') = name
SELECT _id, CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE CASE stock WHEN -1 THEN 0 WHEN 10000 THEN 1 ELSE stock END WHEN -2 THEN 0 WHEN 10001 THEN 1 ELSE stock END WHEN -3 THEN 0 WHEN 10002 THEN 1 ELSE stock END WHEN -4 THEN 0 WHEN 10003 THEN 1 ELSE stock END WHEN -5 THEN 0 WHEN 10004 THEN 1 ELSE stock END WHEN -6 THEN 0 WHEN 10005 THEN 1 ELSE stock END WHEN -7 THEN 0 WHEN 10006 THEN 1 ELSE stock END WHEN -8 THEN 0 WHEN 10007 THEN 1 ELSE stock END WHEN -9 THEN 0 WHEN 10008 THEN 1 ELSE stock END WHEN -10 THEN 0 WHEN 10009 THEN 1 ELSE stock END WHEN -11 THEN 0 WHEN 100010 THEN 1 ELSE stock END WHEN -12 THEN 0 WHEN 100011 THEN 1 ELSE stock END WHEN -13 THEN 0 WHEN 100012 THEN 1 ELSE stock END WHEN -14 THEN 0 WHEN 100013 THEN 1 ELSE stock END WHEN -15 THEN 0 WHEN 100014 THEN 1 ELSE stock END WHEN -16 THEN 0 WHEN 100015 THEN 1 ELSE stock END WHEN -17 THEN 0 WHEN 100016 THEN 1 ELSE stock END WHEN -18 THEN 0 WHEN 100017 THEN 1 ELSE stock END WHEN -19 THEN 0 WHEN 100018 THEN 1 ELSE stock END WHEN -20 THEN 0 WHEN 100019 THEN 1 ELSE stock END WHEN -21 THEN 0 WHEN 100020 THEN 1 ELSE stock END WHEN -22 THEN 0 WHEN 100021 THEN 1 ELSE stock END WHEN -23 THEN 0 WHEN 100022 THEN 1 ELSE stock END WHEN -24 THEN 0 WHEN 100023 THEN 1 ELSE stock END WHEN -25 THEN 0 WHEN 100024 THEN 1 ELSE stock END WHEN -26 THEN 0 WHEN 100025 THEN 1 ELSE stock END WHEN -27 THEN 0 WHEN 100026 THEN 1 ELSE stock END WHEN -28 THEN 0 WHEN 100027 THEN 1 ELSE stock END WHEN -29 THEN 0 WHEN 100028 THEN 1 ELSE stock END WHEN -30 THEN 0 WHEN 100029 THEN 1 ELSE stock END AS v FROM products ORDER BY _id
differs: RAND(n) draws another sequence than MariaDB's; the same sequence on both roads, each draw compared with every WHEN :: SELECT SUM(CASE FLOOR(RAND(11) * 3) WHEN 0 THEN 1 WHEN 1 THEN 10 WHEN 2 THEN 100 END) AS s, COUNT(*) AS n FROM orders_items
SELECT COUNT(*) AS n FROM products p1, products p2 WHERE FLOOR(RAND() * 3) IN (0, 1, 2)
SELECT COUNT(*) AS n FROM products p1, products p2 WHERE FLOOR(RAND() * 3) NOT IN (0, 1, 2)
SELECT _id, GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(stock, 0), 10), 20), 30), 40), 50), 60), 70), 80), 90), 100), 110), 120), 130), 140), 150), 160), 170), 180), 190), 200), 210), 220), 230), 240), 250), 260), 270), 280), 290) AS g, LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(stock, 400), 395), 390), 385), 380), 375), 370), 365), 360), 355), 350), 345), 340), 335), 330), 325), 320), 315), 310), 305), 300), 295), 290), 285), 280), 275), 270), 265), 260), 255) AS l FROM products ORDER BY _id
SELECT _id, LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(LEAST(name, 'zz0'), 'zz1'), 'zz2'), 'zz3'), 'zz4'), 'zz5'), 'zz6'), 'zz7'), 'zz8'), 'zz9'), 'zz10'), 'zz11'), 'zz12'), 'zz13'), 'zz14'), 'zz15'), 'zz16'), 'zz17'), 'zz18'), 'zz19'), 'zz20'), 'zz21'), 'zz22'), 'zz23'), 'zz24'), 'zz25'), 'zz26'), 'zz27'), 'zz28'), 'zz29') AS l FROM products ORDER BY _id
SELECT _id, (((((((((((((((((((((((((((((((((((((((loyalty_points BETWEEN 1000 AND 5000) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1) BETWEEN 0 AND 1 AS v FROM customers ORDER BY _id
SELECT name FROM products WHERE (((((((((((((((((((((((((((((((((((((((price NOT BETWEEN 10 AND 100) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1) NOT BETWEEN 1 AND 1 ORDER BY name
SELECT COUNT(*) AS n FROM products p1, products p2 WHERE FLOOR(RAND() * 2) NOT BETWEEN 1 AND 0
SELECT _id, GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(GREATEST(signup, DATE '2020-01-01'), DATE '2020-01-02'), DATE '2020-01-03'), DATE '2020-01-04'), DATE '2020-01-05'), DATE '2020-01-06'), DATE '2020-01-07'), DATE '2020-01-08'), DATE '2020-01-09'), DATE '2020-01-10'), DATE '2020-01-11'), DATE '2020-01-12'), DATE '2020-01-13'), DATE '2020-01-14'), DATE '2020-01-15'), DATE '2020-01-16'), DATE '2020-01-17'), DATE '2020-01-18'), DATE '2020-01-19'), DATE '2020-01-20'), DATE '2020-01-21'), DATE '2020-01-22'), DATE '2020-01-23'), DATE '2020-01-24'), DATE '2020-01-25'), DATE '2020-01-26'), DATE '2020-01-27'), DATE '2020-01-28'), DATE '2020-01-01'), DATE '2020-01-02') AS g FROM customers ORDER BY _id
SELECT COUNT(*) AS n FROM (SELECT CASE FLOOR(RAND() * 2) WHEN 0 THEN UPPER(name) WHEN 1 THEN LOWER(name) END AS c FROM products) d WHERE c IS NULL
SELECT _id, CASE stock + stock * 2 + stock * 3 + stock * 4 + stock * 5 + stock * 6 WHEN 0 THEN CONV(stock, 10, 2) WHEN 21 THEN 'x' ELSE 'y' END AS c, IFNULL(NULLIF(stock + stock * 2 + stock * 3 + stock * 4 + stock * 5 + stock * 6, 42), CONV(stock, 10, 2)) AS d FROM products ORDER BY _id

# ---- a DATE stepped by days or more is a DATE; a digit run before a point is compact ----
SELECT _id, DATE(signup) + INTERVAL 1 DAY AS a, DATE_SUB(DATE(signup), INTERVAL 1 MONTH) AS b, TIMESTAMPADD(WEEK, 1, DATE(signup)) AS c, DATE(signup) + INTERVAL '1-1' YEAR_MONTH AS d, DATE(signup) + INTERVAL 1 HOUR AS e, ADDDATE(DATE(signup), _id) AS f, SUBDATE(DATE(signup), INTERVAL 1 QUARTER) AS g, DATE(signup) - INTERVAL 1 SECOND AS h FROM customers WHERE _id < 6
SELECT DATE(signup) + INTERVAL 1 MONTH AS m, COUNT(*) AS n FROM customers WHERE DATE(signup) - INTERVAL 1 DAY >= '2022-01-01' GROUP BY 1
SELECT 'x' AS a UNION ALL SELECT DATE(signup) + INTERVAL 1 DAY FROM customers WHERE _id < 4
SELECT CONCAT(DATE(signup) + INTERVAL 1 DAY) AS a, DATE_FORMAT(DATE(signup) - INTERVAL 1 WEEK, '%Y %H') AS b, DATEDIFF(DATE(signup) + INTERVAL 1 YEAR, signup) AS c, COALESCE(DATE(signup) + INTERVAL 1 DAY, DATE '2020-01-01') AS d FROM customers WHERE _id < 6
SELECT order_no, DATE(date - INTERVAL 2024 YEAR) AS a, CAST(DATE(date) - INTERVAL 2024 YEAR AS DATETIME) AS b FROM orders WHERE order_no < 20240000006
differs: MySQL reads a digit run that a point ends as compact digits whatever its length ('114.07' is 2011-04-07, '0.125' 0000-12-05, '20240101.5' 2024-01-01 05:00:00); MariaDB reads no date of a run shorter than a datetime's :: SELECT _id, price, CAST(CONCAT(price) AS DATE) AS a, DATE(CONCAT(price, '.01')) AS b, CAST(CONCAT('0.', stock) AS DATE) AS c FROM products WHERE _id < 'P-0010'
differs: MySQL reads a digit run that a point ends as compact digits whatever its length ('114.07' is 2011-04-07, '0.125' 0000-12-05, '20240101.5' 2024-01-01 05:00:00); MariaDB reads no date of a run shorter than a datetime's :: SELECT CAST('110.47' AS DATE) AS a, CAST('0.125' AS DATE) AS b, CAST('20240101.5' AS DATE) AS c, CAST('240101.5' AS DATE) AS d, CAST('240101123456.5' AS DATETIME) AS e, DATE('114.07.01') AS f, CAST('20101' AS DATE) AS g
SELECT CAST('110.47' AS DATE) AS a, CAST('240101123456.5' AS DATETIME) AS e, CAST('20101' AS DATE) AS g, DATE(CONCAT(price, '.01')) AS b FROM products WHERE _id < 'P-0004'
SELECT 1000 AS a, 1 AS b FROM orders UNION SELECT 0, COALESCE(DATE(ADDDATE('2024-13-01', INTERVAL 0 QUARTER)), TIMESTAMP '2024-01-01 00:00:00') FROM products_tags
SELECT 'a' AS a UNION SELECT COALESCE(ADDDATE('2024-13-01', INTERVAL 1 DAY), TIMESTAMP '2024-01-01 00:00:00') FROM products_tags
# a step of a date or datetime that folds to NULL keeps the step's type: it types the choice over it
SELECT COALESCE(DATE '2024-01-01', (TIMESTAMP(DATE '2023-01-01', DATE '2024-02-29') - INTERVAL 90 DAY)) AS a, COALESCE(DATE '2024-01-01', CAST(NULL AS DATETIME) - INTERVAL 90 DAY) AS b, COALESCE(DATE '2024-01-01', NULL - INTERVAL 90 DAY) AS c, COALESCE(DATE '2024-01-01', CAST(NULL AS DATE) + INTERVAL 1 DAY) AS d, COALESCE(DATE '2024-01-01', CAST(NULL AS DATE) + INTERVAL 1 HOUR) AS e, COALESCE(DATE '2024-01-01', CAST(NULL AS CHAR) + INTERVAL 1 DAY) AS f, IFNULL(DATE(signup), DATE_ADD(CAST(NULL AS DATETIME), INTERVAL 1 MONTH)) AS g FROM customers WHERE _id < 4

# ---- numbers where a date is wanted: their digits in the mysql conversion mode, epoch milliseconds in the dravosql mode ----
mysql: SELECT order_no, DATE(YEAR(date) * 10000 + MONTH(date) * 100 + DAY(date)) AS a, YEAR(YEAR(date) * 10000 + 101) AS b, DATEDIFF(YEAR(date) * 10000 + 1231, date) AS c, DATE_FORMAT(YEAR(date) * 10000 + 101, '%Y-%m-%d') AS d, TIMESTAMPDIFF(DAY, YEAR(date) * 10000 + 101, date) AS e, CAST(YEAR(date) * 10000 + 101 AS DATE) AS f, DATE(date) = YEAR(date) * 10000 + MONTH(date) * 100 + DAY(date) AS g, DATE_FORMAT(DATE_ADD(YEAR(date) * 10000 + 101, INTERVAL 1 DAY), '%Y-%m-%d %T') AS h, YEAR(date) * 10000 + 101 < date AS i FROM orders WHERE order_no < 20240000010
mysql: SELECT DATE(DATE_ADD(20240101, INTERVAL 1 DAY)) AS a, DATE(240101) AS b, CAST(20240101123456 AS DATETIME) AS c, YEAR(20240101) AS d, DATE_FORMAT(DATE_ADD(20240101123456.5, INTERVAL 1 SECOND), '%T.%f') AS e, DATE(1231) AS f, DATE(11) AS g, TIMESTAMP(240101123456) AS h, DATE(20241301) AS i, DATEDIFF(20240301, 20240201) AS j, 20240101 = DATE '2024-01-01' AS k
mysql: SELECT _id, DATE(signup) + INTERVAL 1 DAY AS a, (DATE(signup) + INTERVAL 1 MONTH) + 0 AS b, DATE(signup) - INTERVAL 1 DAY = YEAR(signup) * 10000 + MONTH(signup) * 100 + DAY(signup) - 1 AS c FROM customers WHERE _id < 6
differs: deliberate: the dravosql conversion mode reads a number as a date's epoch milliseconds; a number where a date is wanted is read as epoch milliseconds, not as the digits of a date :: SELECT DATE_ADD(20240101, INTERVAL 1 DAY) AS a, DATE(20240101) AS b, YEAR(20240101) AS c, DATEDIFF(20240105, 20240101) AS d, DATE_FORMAT(20240101, '%Y') AS e, TIMESTAMPDIFF(DAY, 20240101, 20240105) AS f

# ---- an aggregate of constant texts beside a table's texts in one grouping compares under the connection's collation ----
SELECT MIN(d.k) AS a, MIN(t._id) AS b FROM products_tags t, (SELECT 'a\\b' AS k UNION ALL SELECT 'Compact Planter') d
SELECT MAX(d.k) AS a, MAX(t.name) AS m, GROUP_CONCAT(d.k ORDER BY d.k) AS g FROM products t JOIN (SELECT 'a' AS k UNION ALL SELECT 'B' UNION ALL SELECT 'c') d ON t.stock > 280
SELECT t.category, MIN(d.k) AS a, MIN(CONCAT(d.k, 'x')) AS b FROM products t LEFT JOIN (SELECT 'a' AS k UNION ALL SELECT 'B') d ON t.stock > 0 GROUP BY t.category HAVING MAX(d.k) = 'B'
SELECT COUNT(DISTINCT d.k) AS n, MAX(t.name) AS m FROM products t, (SELECT 'a' AS k UNION ALL SELECT 'A') d
SELECT GROUP_CONCAT(DISTINCT d.k ORDER BY d.k) AS a, GROUP_CONCAT(DISTINCT d.k, d.j) AS b FROM (SELECT 'a' AS k, 'bc' AS j UNION ALL SELECT 'A', 'bc' UNION ALL SELECT 'ab', 'c') d
# A comparison of constant texts inside a grouping key compares as the same comparison in the select list
SELECT ('a' >= d.k) AS c, MAX(CAST(d.k AS BINARY)) AS m, COUNT(*) AS n FROM (SELECT 'Rustic Planter' AS k UNION ALL SELECT 'gift') d GROUP BY 1
SELECT ('a' >= d.k) AS c, GROUP_CONCAT(DISTINCT CAST(d.t AS BINARY) ORDER BY CAST(d.t AS BINARY) DESC SEPARATOR '|') AS g FROM orders_items t LEFT JOIN (SELECT 'Rustic Planter' AS k, TIMESTAMP '2024-05-31 23:59:59' AS t UNION ALL SELECT 'gift', TIMESTAMP '2021-01-01 00:00:00') d ON TRUE GROUP BY 1
ordered: SELECT IF('a' >= d.k, 'y', 'n') AS c, MIN(CAST(d.k AS BINARY)) AS m FROM products t JOIN (SELECT 'Rustic Planter' AS k UNION ALL SELECT 'gift' UNION ALL SELECT 'B') d ON t.stock > 280 GROUP BY 1 ORDER BY 1

# ---- BETWEEN, CASE x WHEN, IN and FIELD compare texts in the collation all their operands aggregate to ----
SELECT COUNT(*) AS n, SUM('Smart Puzzle' NOT BETWEEN 'gift' AND name) AS o FROM customers WHERE 'Smart Puzzle' BETWEEN name AND 'gift'
SELECT COUNT(*) AS n FROM orders t WHERE 'May' BETWEEN MONTHNAME(t.date) AND t.status OR 'may' NOT BETWEEN t.status AND MONTHNAME(t.date)
SELECT COUNT(*) AS n, SUM(d.k BETWEEN 'B' AND d.k) AS s FROM customers t, (SELECT 'a' AS k UNION ALL SELECT 'Z') d WHERE d.k BETWEEN 'B' AND t.name
SELECT MIN(name) BETWEEN 'a' AND 'Z' AS a, 'b' BETWEEN MIN(name) AND 'c' AS b FROM customers
SELECT _id, CASE 'b' WHEN 'B' THEN 1 WHEN name THEN 2 ELSE 3 END AS c, CASE 'b' WHEN 'B' THEN 1 ELSE 3 END AS d FROM customers WHERE _id < 4
SELECT COUNT(*) AS n FROM customers t, (SELECT 'a' AS k UNION ALL SELECT 'Z') d WHERE CASE d.k WHEN 'A' THEN 1 WHEN t.name THEN 2 END = 1
SELECT _id, FIELD('b', name, 'B') AS f, FIELD('b', 'B') AS g FROM customers WHERE _id < 4
SELECT _id, 'b' IN ('B', name, 'x') AS a, 'b' IN ('B', 'x') AS b, 'b' NOT IN (name, 'B') AS c FROM customers WHERE _id < 4
SELECT COUNT(*) AS n, SUM('b' IN (MONTHNAME(t.signup), 'B', t.name)) AS s FROM customers t, (SELECT 'a' AS k UNION ALL SELECT 'Z') d WHERE d.k IN ('A', t.name) OR d.k IN ('z', 'x')
SELECT _id, 'b' IN ('B', name, 'x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6', 'x7', 'x8', 'x9', 'x10', 'x11', 'x12', 'x13', 'x14', 'x15', 'x16', 'x17', 'x18', 'x19', 'x20', 'x21', 'x22', 'x23', 'x24', 'x25', 'x26', 'x27', 'x28', 'x29', 'x30', 'x31', 'x32', 'x33', 'x34', 'x35', 'x36', 'x37', 'x38', 'x39', 'x40', 'x41', 'x42', 'x43', 'x44', 'x45', 'x46', 'x47', 'x48', 'x49', 'x50', 'x51', 'x52', 'x53', 'x54', 'x55', 'x56', 'x57', 'x58', 'x59', 'x60', 'x61', 'x62', 'x63', 'x64', 'x65', 'x66', 'x67', 'x68', 'x69') AS a, 'b' NOT IN (name, 'B', 'x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6', 'x7', 'x8', 'x9', 'x10', 'x11', 'x12', 'x13', 'x14', 'x15', 'x16', 'x17', 'x18', 'x19', 'x20', 'x21', 'x22', 'x23', 'x24', 'x25', 'x26', 'x27', 'x28', 'x29', 'x30', 'x31', 'x32', 'x33', 'x34', 'x35', 'x36', 'x37', 'x38', 'x39', 'x40', 'x41', 'x42', 'x43', 'x44', 'x45', 'x46', 'x47', 'x48', 'x49', 'x50', 'x51', 'x52', 'x53', 'x54', 'x55', 'x56', 'x57', 'x58', 'x59', 'x60', 'x61', 'x62', 'x63', 'x64', 'x65', 'x66', 'x67', 'x68', 'x69') AS c, FIELD('b', name, 'B', 'x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6', 'x7', 'x8', 'x9', 'x10', 'x11', 'x12', 'x13', 'x14', 'x15', 'x16', 'x17', 'x18', 'x19', 'x20', 'x21', 'x22', 'x23', 'x24', 'x25', 'x26', 'x27', 'x28', 'x29', 'x30', 'x31', 'x32', 'x33', 'x34', 'x35', 'x36', 'x37', 'x38', 'x39', 'x40', 'x41', 'x42', 'x43', 'x44', 'x45', 'x46', 'x47', 'x48', 'x49', 'x50', 'x51', 'x52', 'x53', 'x54', 'x55', 'x56', 'x57', 'x58', 'x59', 'x60', 'x61', 'x62', 'x63', 'x64', 'x65', 'x66', 'x67', 'x68', 'x69') AS f, FIELD('b', 'B', 'x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6', 'x7', 'x8', 'x9', 'x10', 'x11', 'x12', 'x13', 'x14', 'x15', 'x16', 'x17', 'x18', 'x19', 'x20', 'x21', 'x22', 'x23', 'x24', 'x25', 'x26', 'x27', 'x28', 'x29', 'x30', 'x31', 'x32', 'x33', 'x34', 'x35', 'x36', 'x37', 'x38', 'x39', 'x40', 'x41', 'x42', 'x43', 'x44', 'x45', 'x46', 'x47', 'x48', 'x49', 'x50', 'x51', 'x52', 'x53', 'x54', 'x55', 'x56', 'x57', 'x58', 'x59', 'x60', 'x61', 'x62', 'x63', 'x64', 'x65', 'x66', 'x67', 'x68', 'x69') AS g FROM customers WHERE _id < 4
SELECT _id, 'b' IN ('B', CONCAT(name, 0), CONCAT(name, 1), CONCAT(name, 2), CONCAT(name, 3), CONCAT(name, 4), CONCAT(name, 5), CONCAT(name, 6), CONCAT(name, 7), CONCAT(name, 8), CONCAT(name, 9), CONCAT(name, 10), CONCAT(name, 11), CONCAT(name, 12), CONCAT(name, 13), CONCAT(name, 14), CONCAT(name, 15), CONCAT(name, 16), CONCAT(name, 17), CONCAT(name, 18), CONCAT(name, 19)) AS a, FIELD('b', CONCAT(name, 0), CONCAT(name, 1), CONCAT(name, 2), CONCAT(name, 3), CONCAT(name, 4), CONCAT(name, 5), CONCAT(name, 6), CONCAT(name, 7), CONCAT(name, 8), CONCAT(name, 9), CONCAT(name, 10), CONCAT(name, 11), CONCAT(name, 12), CONCAT(name, 13), CONCAT(name, 14), CONCAT(name, 15), CONCAT(name, 16), CONCAT(name, 17), CONCAT(name, 18), CONCAT(name, 19), 'B') AS f, 'b' IN ('B', 'x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6', 'x7', 'x8', 'x9', 'x10', 'x11', 'x12', 'x13', 'x14', 'x15', 'x16', 'x17', 'x18', 'x19', 'x20', 'x21', 'x22', 'x23', 'x24', 'x25', 'x26', 'x27', 'x28', 'x29', 'x30', 'x31', 'x32', 'x33', 'x34', 'x35', 'x36', 'x37', 'x38', 'x39', 'x40', 'x41', 'x42', 'x43', 'x44', 'x45', 'x46', 'x47', 'x48', 'x49', 'x50', 'x51', 'x52', 'x53', 'x54', 'x55', 'x56', 'x57', 'x58', 'x59', 'x60', 'x61', 'x62', 'x63', 'x64', 'x65', 'x66', 'x67', 'x68', 'x69') AS g FROM customers WHERE _id < 4
SELECT COUNT(*) AS n, SUM(d.k IN ('A', UPPER('q'), 'x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6', 'x7', 'x8', 'x9', 'x10', 'x11', 'x12', 'x13', 'x14', 'x15', 'x16', 'x17', 'x18', 'x19', 'x20', 'x21', 'x22', 'x23', 'x24', 'x25', 'x26', 'x27', 'x28', 'x29', 'x30', 'x31', 'x32', 'x33', 'x34', 'x35', 'x36', 'x37', 'x38', 'x39', 'x40', 'x41', 'x42', 'x43', 'x44', 'x45', 'x46', 'x47', 'x48', 'x49', 'x50', 'x51', 'x52', 'x53', 'x54', 'x55', 'x56', 'x57', 'x58', 'x59', 'x60', 'x61', 'x62', 'x63', 'x64', 'x65', 'x66', 'x67', 'x68', 'x69')) AS s, SUM(d.k IN ('A', t.name, 'x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6', 'x7', 'x8', 'x9', 'x10', 'x11', 'x12', 'x13', 'x14', 'x15', 'x16', 'x17', 'x18', 'x19', 'x20', 'x21', 'x22', 'x23', 'x24', 'x25', 'x26', 'x27', 'x28', 'x29', 'x30', 'x31', 'x32', 'x33', 'x34', 'x35', 'x36', 'x37', 'x38', 'x39', 'x40', 'x41', 'x42', 'x43', 'x44', 'x45', 'x46', 'x47', 'x48', 'x49', 'x50', 'x51', 'x52', 'x53', 'x54', 'x55', 'x56', 'x57', 'x58', 'x59', 'x60', 'x61', 'x62', 'x63', 'x64', 'x65', 'x66', 'x67', 'x68', 'x69') OR FIELD(d.k, CONCAT(name, 0), CONCAT(name, 1), CONCAT(name, 2), CONCAT(name, 3), CONCAT(name, 4), CONCAT(name, 5), CONCAT(name, 6), CONCAT(name, 7), CONCAT(name, 8), CONCAT(name, 9), CONCAT(name, 10), CONCAT(name, 11), CONCAT(name, 12), CONCAT(name, 13), CONCAT(name, 14), CONCAT(name, 15), CONCAT(name, 16), CONCAT(name, 17), CONCAT(name, 18), CONCAT(name, 19), 'z') > 0) AS m FROM customers t, (SELECT 'a' AS k UNION ALL SELECT 'Z') d

# ---- correlated subqueries whose join can match nothing: the outer column they read stays read ----
SELECT t1._id FROM customers t1 WHERE NOT EXISTS (SELECT 'a' FROM (SELECT 1 AS k) d3 JOIN products t4 ON NULL WHERE t1.signup < '2024-03-01') ORDER BY t1._id LIMIT 2
SELECT AVG(t1._id) AS a FROM customers t1 WHERE 'x' NOT IN (SELECT 'a' FROM (SELECT 1 AS k) d3 JOIN products t4 ON NULL WHERE t1.signup < '2024-03-01')
SELECT t1._id, (SELECT 'a' FROM (SELECT 1 AS k) d3 JOIN products t4 ON FALSE WHERE t1.signup < '2024-03-01') AS s FROM customers t1 WHERE t1._id < 4
SELECT t1._id FROM customers t1 WHERE 'a' IN (SELECT 'a' FROM (SELECT 1 AS k) d3 JOIN products t4 ON NULL WHERE t1.signup < '2024-03-01') OR t1.loyalty_points > ALL (SELECT 1 FROM (SELECT 1 AS k) d3 JOIN products t4 ON NULL WHERE t1.`address.city` < 'M')
SELECT t1._id FROM customers t1 WHERE EXISTS (SELECT 'a' FROM (SELECT 1 AS k) d3 LEFT JOIN products t4 ON NULL WHERE t1.signup < '2021-03-01')

# ---- a literal's binary string stored in a column reads as a number by its text; MOD's value counts as constant places ----
SELECT ABS(d.c) AS a, d.c AS c FROM (SELECT NULL AS g, 0x41 AS c FROM orders GROUP BY g) d
SELECT ABS(d.c) AS a, d.c + 0 AS b, d.c AS c FROM (SELECT NULL AS g, 0x41 AS c FROM orders GROUP BY g) d
SELECT d.c + 1 AS a, d.c AS c FROM (SELECT DISTINCT 0x41 AS c, b'1000010' AS e FROM customers) d
SELECT TRUNCATE(1.5, MOD(7, 5)) AS a, ROUND(2.256, MOD(5, 3)) AS b, d.c AS c FROM (SELECT TRUNCATE(1.5, MOD(7, 5)) AS c FROM customers_phones WHERE phones_idx = 2) d

# ---- a text or a number stepped by DATE_ADD, + INTERVAL or TIMESTAMPADD is a text: a date's when it reads as a date and the step is by days or more, else a datetime's ----
SELECT DATE_ADD('2024-01-01', INTERVAL 1 DAY) AS a, DATE_SUB('2024-03-01', INTERVAL 1 MONTH) AS b, '2024-01-31' + INTERVAL 1 WEEK AS c, TIMESTAMPADD(QUARTER, 1, '2024-01-01') AS d, ADDDATE('20240101', 1) AS e, DATE_ADD('2024-01-01', INTERVAL '1-2' YEAR_MONTH) AS f, DATE_ADD('2024-01-01', INTERVAL 1 HOUR) AS g, DATE_ADD('2024-01-01 10:00:00', INTERVAL 1 DAY) AS h, TIMESTAMPADD(MINUTE, 90, '2024-01-01') AS i, DATE_ADD('2024-01-01', INTERVAL '1 2' DAY_HOUR) AS j, INTERVAL 1 YEAR + '2024-02-29' AS k, SUBDATE('2024-01-01', INTERVAL 1 SECOND) AS l
SELECT CONCAT(DATE_ADD('2024-01-01', INTERVAL 1 DAY), '|') AS a, DATE_ADD('2024-01-01', INTERVAL 1 DAY) = '2024-01-02' AS b, ADDDATE('2024-01-01', 1) < '2024-01-02 00:00:00' AS c, LENGTH(SUBDATE('2024-01-10', 1)) AS d, DATE_ADD('2024-01-01', INTERVAL 1 DAY) LIKE '%-02' AS e, CONCAT(TIMESTAMPADD(DAY, 1, '2024-01-01 10:00'), '') AS f, LEFT('2024-06-30' + INTERVAL 1 DAY, 7) AS g
SELECT 'x' AS a UNION ALL SELECT DATE_ADD('2024-01-01', INTERVAL 1 DAY) UNION ALL SELECT TIMESTAMPADD(HOUR, 1, '2024-01-01') UNION ALL SELECT '2024-03-31' - INTERVAL 1 MONTH
ordered: SELECT DATE_ADD(CONCAT(YEAR(date), '-', MONTH(date), '-1'), INTERVAL 1 MONTH) AS m, COUNT(*) AS n FROM orders GROUP BY 1 ORDER BY 1
SELECT order_no, CONCAT(DATE_SUB(CONCAT(DATE(date), ''), INTERVAL 1 DAY), '|') AS a, ADDDATE(DATE_FORMAT(date, '%Y-%m-%d'), 2) > DATE_FORMAT(date, '%Y-%m-%d 23') AS b, TIMESTAMPADD(WEEK, 1, CONCAT(DATE(date))) AS c FROM orders WHERE order_no < 20240000010
SELECT order_no, DATE_ADD(DATE_FORMAT(date, '%Y-%m-01'), INTERVAL 1 MONTH) AS a, DATE_FORMAT(date, '%Y-01-01') + INTERVAL '1-1' YEAR_MONTH AS b, CONCAT(ADDDATE(DATE_FORMAT(date, '%Y-%m-%d'), INTERVAL 1 WEEK), '|') AS c FROM orders WHERE order_no < 20240000010
differs: deliberate: a datetime with fractional digits is a DATETIME(3), the database's milliseconds; the datetime's text of a step of a text that is no constant has three digits of fraction, where MySQL writes six :: SELECT order_no, DATE_FORMAT(date, '%Y-%m-%d %H:00:00') + INTERVAL 1 DAY AS a, DATE_ADD(DATE_FORMAT(date, '%Y-%m-%d'), INTERVAL 90 MINUTE) AS b, DATE_ADD(CONCAT(DATE(date)), INTERVAL 1 HOUR) AS c FROM orders WHERE order_no < 20240000010
mysql: SELECT DATE_ADD(20240101, INTERVAL 1 DAY) AS a, DATE_ADD(20240101103000, INTERVAL 1 DAY) AS b, TIMESTAMPADD(HOUR, 1, 20240101) AS c, CONCAT(ADDDATE(240131, 1), '') AS d, YEAR(date) * 10000 + 101 + INTERVAL 1 MONTH AS e FROM orders WHERE order_no < 20240000004
# CAST of such a step to TIME takes the clock of the datetime it holds (00:00:00 of a date's text); the step made a text by another function is read as a text (00:20:23)
SELECT order_no, CAST(ADDDATE('20240102', -2) AS TIME) AS a, CONVERT(SUBDATE('2024-01-02', INTERVAL 1 MONTH), TIME) AS b, CAST(TIMESTAMPADD(DAY, 1, '2024-01-02') AS TIME) AS c, CAST(ADDDATE('2024-01-02 10:11:12', 1) AS TIME) AS d, CAST(DATE_ADD('2024-01-02', INTERVAL 90 MINUTE) AS TIME) AS e, CAST(ADDDATE('2024-13-01', 1) AS TIME) AS f, CAST(CONCAT(ADDDATE('20240102', -2)) AS TIME) AS g, CAST(ADDDATE(CONCAT(DATE(date)), 1) AS TIME) AS h, CAST(SUBDATE(CONCAT(date), INTERVAL 1 HOUR) AS TIME) AS i FROM orders WHERE order_no < 20240000004

# ---- day numbers in the year 0, which MySQL counts a common year: 0000-01-01 is day 1, 0000-03-01 day 60 ----
SELECT TO_DAYS('0000-01-02') AS a, TO_DAYS('0000-02-28') AS b, TO_DAYS('0000-03-01') AS c, TO_DAYS('0000-12-31') AS d, TO_SECONDS('0000-01-31 10:00:00') AS e, TO_SECONDS('0000-03-01') AS f, FROM_DAYS(TO_DAYS('0001-01-01')) AS g
SELECT order_no, TO_DAYS(date - INTERVAL YEAR(date) YEAR) AS a, TO_SECONDS(date - INTERVAL YEAR(date) YEAR) AS b, TO_DAYS(DATE(date) - INTERVAL YEAR(date) YEAR) - DAYOFYEAR(date) AS c FROM orders WHERE order_no < 20240000040 AND MONTH(date) < 3 AND DAYOFMONTH(date) < 29

# ---- a hexadecimal or bit literal is a binary string: beside another type under IF, CASE or COALESCE it reads as a number by its text, it compares with a text by bytes, UPPER and LOWER leave it ----
SELECT COALESCE(b'01100100', 0) DIV 10 AS a, IF(TRUE, 0x41, 1) + 0 AS b, IFNULL(0x41, 1) + 0 AS c, CASE WHEN 1 THEN 0x41 ELSE 2 END + 0 AS d, NULLIF(0x41, 1) + 0 AS e, 0x41 + 0 AS f, IF(TRUE, X'41', 1) * 2 AS g, COALESCE(NULL, 0x41, 0.5) - 1 AS h
SELECT _id, IF(stock > 0, 0x41, 1) + 0 AS a, COALESCE(IF(stock > 0, NULL, 1), 0x41, 0) + 0 AS b, CASE WHEN stock > 0 THEN b'1000001' END + 0 AS c, IF(stock > 0, 0x41, 0x42) + 0 AS d, IF(stock > 0, 0x41, 1.5) * 2 AS e, IFNULL(IF(stock > 0, NULL, 1), 0x41) DIV 1 AS f FROM products
SELECT 0x61 = 'A' AS a, 'A' = X'61' AS b, 0x61 < 'B' AS c, 0x61 IN ('A', 'b') AS d, 0x41 = 65 AS e, 0x61 = 'a' AS f, 'a' <=> b'1000001' AS g, IF(TRUE, 0x61, 1) = 'A' AS h
SELECT _id, name = 0x6465c2ad AS a, IF(stock > 0, 0x61, 'b') = 'A' AS b, COALESCE(0x61, stock) = 'A' AS c, category = 0x424F4F4B53 AS d FROM products
SELECT UPPER(0x61) AS a, LOWER(0x41) AS b, UCASE(X'61') AS c, LCASE(b'1000001') AS d, UPPER(IF(TRUE, 0x61, 1)) AS e
SELECT _id, UPPER(IF(stock > 0, 0x61, 'b')) AS a, LOWER(COALESCE(0x41, name)) AS b, UPPER(CONCAT(0x61, category)) AS c, LOWER(CONCAT(0x41, stock)) AS d, CONCAT(0x41, stock) = 'a5' AS e FROM products
SELECT LOWER(CONCAT(0x41, 'B')) AS a, CONCAT(0x41, 'B') = 'ab' AS b, CONCAT(0x41) + 0 AS c, LEFT(0x4142, 1) + 0 AS d, REVERSE(0x4142) = 'ba' AS e, UPPER(LEFT(0x6162, 1)) AS f, CONCAT(0x41, 1.5) AS g, REPEAT(0x61, 2) = 'AA' AS h
SELECT _id, ABS(IF(stock > 0, 0x41, NULL)) AS a, IF(stock > 0, 0x41, NULL) = 65 AS b, ROUND(COALESCE(0x41)) AS c, ABS(NULLIF(0x41, stock)) AS d, IF(stock > 0, 0x41, NULL) AS e FROM products
SELECT SUM(IF(stock > 100, 0x41, NULL)) AS a, MAX(IF(stock > 0, 0x41, 1)) AS b, MIN(COALESCE(0x4142, stock)) AS c FROM products
SELECT d.c = 'a' AS a, UPPER(d.c) AS b, d.c + 0 AS c, CONCAT(d.c, 'x') = 'ax' AS e FROM (SELECT 0x41 AS c FROM customers LIMIT 1) d
WITH w AS (SELECT 0x61 AS c) SELECT c = 'A' AS a, LOWER(c) AS b, c + 1 AS d FROM w
SELECT c = 'a' AS a, c FROM (SELECT 0x41 AS c UNION ALL SELECT 'b') u
SELECT _id, CAST(IF(stock > 0, 0x41, NULL) AS SIGNED) AS a, CONVERT(NULLIF(0x4142, stock), UNSIGNED) AS b, CAST(IF(stock > 0, 0x41, NULL) AS CHAR) AS c, CAST(IF(stock > 0, 0x41, NULL) AS DECIMAL(5,1)) AS d, CAST(IF(stock > 0, 0x41, 1) AS SIGNED) AS e FROM products
differs: MariaDB reads X'41' as a text alone, 0x41 as a number in a number context; MySQL reads the two alike, and a CASE of such literals and NULLs alone as its choice's integer, as MariaDB does 0x41's :: SELECT COALESCE(NULL, X'41') + 0 AS a, IF(FALSE, NULL, X'4142') * 2 AS b, NULLIF(X'41', 1) - 1 AS c
differs: MariaDB compares a hexadecimal literal with an IN or ANY subquery's numbers as a text ('Z' is 0); MySQL compares the integer its bytes spell (90) there too, as both do in 0x5A = 0 :: SELECT 0x5A IN (SELECT 0 FROM products_tags) AS a, 0x5A = SOME (SELECT 0 FROM products_tags) AS b, 0x5A = (SELECT 0 FROM products_tags LIMIT 1) AS c, 0x5A IN (SELECT 90 FROM products_tags) AS d

# ---- uncorrelated IN and NOT IN hashed once where a pipeline would copy every value into every document: NULLs, no rows, texts under the collation, joins, rows; FIELD of a subquery item ----
SELECT _id, loyalty_points IN (SELECT stock FROM products) AS i, loyalty_points NOT IN (SELECT stock FROM products) AS n, loyalty_points = ANY (SELECT stock FROM products) AS a, loyalty_points <> ALL (SELECT stock FROM products) AS b FROM customers WHERE _id < 8 OR _id = 32
SELECT _id, NULL IN (SELECT stock FROM products WHERE stock < 0) AS e, loyalty_points NOT IN (SELECT stock FROM products WHERE stock < 0) AS f, (SELECT loyalty_points FROM customers WHERE _id = 32) NOT IN (SELECT stock FROM products WHERE stock < 0) AS g, NULL NOT IN (SELECT stock FROM products) AS h FROM customers WHERE _id IN (1, 32)
SELECT COUNT(*) AS n, SUM(loyalty_points NOT IN (SELECT loyalty_points FROM customers WHERE _id > 30) IS NULL) AS u FROM customers WHERE loyalty_points NOT IN (SELECT loyalty_points FROM customers WHERE _id > 30) OR _id < 3
SELECT name FROM customers WHERE UPPER(name) IN (SELECT LOWER(name) FROM customers WHERE _id < 5) ORDER BY name
SELECT _id, LOWER(status) IN (SELECT UPPER(status) FROM orders WHERE total > 2000) AS i FROM orders WHERE _id < 4
SELECT c._id, o.order_no FROM customers c JOIN orders o ON o.customer_id = c._id WHERE o.status NOT IN (SELECT UPPER(status) FROM orders WHERE total > 2000) AND c._id < 4 ORDER BY 1, 2
SELECT c._id, COUNT(o.order_no) AS n FROM customers c LEFT JOIN orders o ON o.customer_id = c._id AND o.total IN (SELECT total + 0 FROM orders WHERE status = 'paid') GROUP BY c._id HAVING c._id < 8
SELECT COUNT(*) AS n, SUM((customer_id, status) NOT IN (SELECT customer_id, status FROM orders WHERE total > 1500)) AS s, SUM((customer_id, status) IN (SELECT customer_id, status FROM orders WHERE total > 1500) IS NULL) AS u FROM orders
SELECT COUNT(*) AS n FROM orders WHERE customer_id IN (SELECT c._id FROM customers c JOIN orders o ON o.customer_id = c._id WHERE o.total > 2500)
SELECT _id, FIELD(loyalty_points, (SELECT MAX(loyalty_points) FROM customers), 0) AS f, FIELD(name, (SELECT MIN(name) FROM customers), 'x') AS g FROM customers WHERE _id < 6 OR _id = 32

# ---- cross joins of sides no row selects, constant DISTINCTs over joins, one-row aggregate subqueries, COALESCE's unread operands ----
SELECT DISTINCT 1 AS k, 'a' AS t FROM customers c, products p, orders o
SELECT DISTINCT 1 AS k FROM customers c, (SELECT name FROM products WHERE stock < 0) d
SELECT DISTINCT 1 AS k FROM customers c JOIN products p ON TRUE
SELECT DISTINCT 1 AS k FROM customers c LEFT JOIN (SELECT * FROM products WHERE stock < 0) p ON TRUE
SELECT DISTINCT 1 AS k FROM (SELECT * FROM customers WHERE _id < 0) c RIGHT JOIN products p ON TRUE
SELECT COUNT(*) AS n FROM (SELECT DISTINCT 3 AS k FROM customers c, products p) d
SELECT 5 AS k FROM customers c, products p GROUP BY 'x'
SELECT COUNT(*) AS n, SUM(c._id * p.stock) AS s FROM customers c, products p
SELECT COUNT(*) AS n FROM customers c LEFT JOIN products p ON p.stock < 20
SELECT c.name, p.name AS pn FROM customers c, (SELECT name FROM products ORDER BY _id LIMIT 2) p WHERE c._id < 4
SELECT name, (SELECT MAX(stock) FROM products) AS m FROM customers
SELECT name, (SELECT MAX(stock) FROM products WHERE stock < 0) AS m, (SELECT COUNT(*) FROM products WHERE stock < 0) AS n FROM customers
SELECT COUNT(*) AS n FROM products p, (SELECT category, SUM(stock) s FROM products GROUP BY category) d WHERE p.category = d.category
SELECT COUNT(*) AS n FROM products p JOIN (SELECT MAX(price) m FROM products) d ON p.price < d.m
SELECT p.name, d.m FROM products p, (SELECT MAX(price) m FROM products) d
SELECT _id, COALESCE(_id, loyalty_points * 9223372036854775807) AS v FROM customers
SELECT _id, COALESCE(NULL, _id, loyalty_points + 9223372036854775807) AS v FROM customers
SELECT _id, COALESCE(1, EXP(loyalty_points)) AS v FROM customers
SELECT _id, COALESCE(_id, (SELECT stock FROM products)) AS v FROM customers

# A neutral constant is dropped only where the operation keeps its operand's type: 0e0 + x
# is a DOUBLE, x * 1.0 a decimal of one place, x - 0e0 a DOUBLE
SELECT stock * 1.0 AS a, 1.0 * stock AS b, stock + 0.00 AS c, stock - 0.0 AS d, 0 + stock AS h, stock * 1 AS i FROM products ORDER BY _id LIMIT 3
SELECT (0e0 + stock) / 99.99 AS e, (stock - 0e0) / 3 AS f, stock * 1e0 / 7 AS g, (1e0 * tags_idx) / 99.99 AS t FROM products JOIN products_tags USING (_id) ORDER BY _id, tags_idx LIMIT 4
SELECT 'x' AS c UNION ALL SELECT stock * 1.0 FROM products WHERE _id < 'P-0003'
# A condition of constants that reads no column is settled before a grouped derived table is computed
SELECT 'x' AS c FROM (SELECT EXP(price * stock) AS c2 FROM products GROUP BY c2) AS d4 WHERE (2.25 / 99.99) = -3.75
SELECT 'x' AS c FROM (SELECT 'a' AS c5 FROM (SELECT EXP(price * stock) AS c2 FROM products GROUP BY c2) AS d4 WHERE (2.25 / 99.99) <=> -3.75) AS d9
# A date step of a NULL as written is a text, as of any operand of no temporal type
SELECT (NULL - INTERVAL 26 DAY) AS c UNION ALL SELECT date FROM orders WHERE order_no < 20240000003
SELECT DATE_ADD(NULL, INTERVAL 1 HOUR) AS c UNION ALL SELECT date FROM orders WHERE order_no < 20240000003
SELECT 1.5 AS a, (d8.c7 - INTERVAL 26 DAY) AS c FROM (SELECT NULL AS c7 FROM products WHERE _id < 'P-0003') AS d8 UNION ALL SELECT 99.99, date FROM orders WHERE order_no < 20240000003

# ---- an aggregate of the enclosing query inside a subquery leaves an EXISTS in it reading the rows it reads ----
SELECT c._id, (SELECT SUM(EXISTS(SELECT 1 FROM orders o WHERE o.customer_id = c._id)) FROM products p LIMIT 1) AS s FROM customers c
SELECT c._id, (SELECT MAX(c._id + EXISTS(SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.total > 100)) FROM products p LIMIT 1) AS s FROM customers c

# ---- a bound operand of constants is a constant: ROUND's places, a condition settled before any row is read ----
SELECT ROUND(1.23456, IFNULL(1+1+1+1+1+1+1+1+1-1-1-1-1-1-1-1, 0)) AS a, ROUND(stock * 1.255, COALESCE(NULL, 1+1+1+1+1+1+1+1+1-1-1-1-1-1-1-1-1)) AS b FROM products
error: SELECT COUNT(*) AS n FROM products WHERE _id = 'x' AND IFNULL(EXP(1000) + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1, 0) > 1
SELECT COUNT(*) AS n FROM products WHERE _id = 'P-0001' AND IFNULL(LN(-1) + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1, 0) = 0
error: SELECT COUNT(*) AS n FROM orders o WHERE EXISTS (SELECT 1 FROM products p WHERE p.stock > o.order_no AND IFNULL(EXP(1000) - 1 - 2 - 3 - 4 - 5 - 6 - 7 - 8, 0) > 1)
# ---- result types: a hex or bit literal in a number's place is an integer, choices of NULLs only take no part ----
SELECT _id, 0x41 + stock AS a, b'00110010' + 1000 AS b, stock * 0x02 AS c, 0x10 - 1 AS d FROM products WHERE _id < 'P-0004'
SELECT SUM(0x10) AS s, SUM(IF(stock > 100, 0x10, NULL)) AS t, COUNT(*) AS n FROM products
SELECT COALESCE(LEAST(NULL, NULL), 1.5) AS c UNION DISTINCT SELECT 99.99
SELECT IFNULL(GREATEST(NULL, NULL), 2.5) AS c FROM products WHERE _id < 'P-0003' UNION SELECT 10.125
SELECT CASE WHEN COUNT(*) > 5 THEN NULL END AS a, COUNT(*) AS n FROM products
SELECT category, GROUP_CONCAT(NULL) AS g, GROUP_CONCAT(LEAST(NULL, NULL)) AS h, GROUP_CONCAT(0x41) AS b FROM products GROUP BY category
# UNIX_TIMESTAMP of a text that reads as no datetime is typed with six places, as MySQL gives such a text the most digits
SELECT 0 AS c UNION SELECT UNIX_TIMESTAMP('+43 712 1648') FROM products WHERE _id < 'P-0003'


# ---- a text read as a date or datetime ends where its fields end: trailing text is cut off (MySQL warns), a date not whole is no date, whatever reads it ----
SELECT CAST('2024-02-29x' AS DATETIME) AS a, CAST('2024-02-29 10:00:00abc' AS DATETIME) AS b, CAST('2024-02-29 x' AS DATE) AS c, CONVERT('2024-02-29x10:00:00', DATETIME) AS d, CAST('2024-02-29 10:00:00.5abc' AS DATETIME) AS e, CAST('2024-02-29 10abc' AS DATETIME) AS f, CAST('2024-02-29 10:00:00:12' AS DATETIME) AS g, CAST('2024-02-30x' AS DATE) AS h, CAST('2024-02x' AS DATE) AS i, CAST('x2024-02-29' AS DATE) AS j, CAST('2024-02-29 25:00:00x' AS DATETIME) AS k
SELECT '2024-02-29x' = DATE '2024-02-29' AS a, '2024-02-29 10:00:00abc' = TIMESTAMP '2024-02-29 10:00:00' AS b, DATE '2024-02-29' IN ('2024-02-29 x', '2024-03-01') AS c, TIMESTAMP '2024-02-29 10:00:00' BETWEEN '2024-02-29x' AND '2024-02-29 11abc' AS d, '2024-02-29T10x' > DATE '2024-02-29' AS e
SELECT YEAR('2024-02-29x') AS a, DAYOFMONTH('2024-02-29 x') AS b, HOUR('2024-02-29 10:00:00abc') AS c, DATE_ADD('2024-02-29x', INTERVAL 1 DAY) AS d, '2024-02-29 10:00:00abc' + INTERVAL 1 HOUR AS e, DATEDIFF('2024-03-01x', '2024-02-29 10abc') AS f, TIMESTAMPDIFF(HOUR, '2024-02-29x', '2024-02-29 10:00:00abc') AS g, DATE_FORMAT('2024-02-29 10:00:00abc', '%Y %H') AS h, UNIX_TIMESTAMP('2024-02-29x') AS i, TO_DAYS('2024-02-29x') AS j, LAST_DAY('2024-02-29x') AS k, DATE('2024-02-29 10:00:00abc') AS l, TIMESTAMP('2024-02-29x', '01:00:00') AS m, DAYNAME('2024-02-30x') AS n, WEEK('2024-02x') AS o
SELECT _id, CAST(CONCAT(DATE(signup), 'x') AS DATETIME) AS a, CAST(CONCAT(DATE(signup), ' 10:00:00abc') AS DATETIME) AS b, CONCAT(DATE(signup), ' x') = DATE(signup) AS c, YEAR(CONCAT(DATE(signup), 'x10:00:00')) AS d, HOUR(CONCAT(DATE(signup), ' 10abc')) AS e, DATE_ADD(CONCAT(DATE(signup), 'x'), INTERVAL 1 DAY) AS f, CAST(CONCAT(DATE(signup), ' 25:00:00x') AS DATETIME) AS g, CAST(CONCAT(LEFT(DATE(signup), 7), 'x') AS DATE) AS h FROM customers WHERE _id < 6
SELECT COUNT(*) AS n, SUM(signup >= '2022-01-01x') AS a, SUM(DATE(signup) < '2022-01-01 10:00:00abc') AS b FROM customers WHERE signup >= '2021-01-01 x' AND signup < '2023-01-01T00abc'
differs: MariaDB's reader ends a date at a punctuation mark followed by a space ('2024-02-29, ...' is that date) and reads eight digits before other text as a date; MySQL's takes any run of punctuation and spaces between the date and the time, so that '2024-02-29, 2024-03-01 ...' has the hour 2024 and is no datetime and '2024-02-29, 10:00:00' is ten o'clock, and reads such digits as one year, out of range :: SELECT CONVERT(CONCAT_WS(', ', DATE '2024-02-29', TIMESTAMP '2024-03-01 00:00:00'), DATETIME) AS a, CAST('2024-02-29, 10:00:00' AS DATETIME) AS b, CAST('20240229x' AS DATE) AS c FROM products_tags

# ---- row comparisons with hexadecimal literals compare item by item as the items alone do ----
SELECT d.c13, (d.c13, TIMESTAMP '2024-03-01 00:00:00') >= (0x32, TIMESTAMP '2021-01-01 00:00:00') AS a, d.c13 >= 0x32 AS b, (d.c13, 1) = (0x32, 1) AS c, (d.c13, 1) IN ((0x32, 1), (7, 1)) AS e, (0x32, 'a') <=> (d.c13, 'A') AS f, (d.c13, 2) > (0x32, 1) AS g FROM (SELECT 2 AS c13 UNION ALL SELECT 50) d
SELECT _id, stock, (stock, 1) >= (0x011E, 1) AS a, stock >= 0x011E AS b, (stock, 1) IN ((0x011E, 1), (0x0148, 1)) AS c, (stock, 0x41) = (286, 'A') AS d FROM products WHERE (stock, 1) >= (0x011E, 1)
differs: MariaDB reads X'32' beside a number as the text '2', in a row as alone; MySQL reads it as the integer its bytes spell (50), in a row item by item too :: SELECT IF(((d.c13, TIMESTAMP '2024-03-01 00:00:00') >= (x'32', TIMESTAMP '2021-01-01 00:00:00')), 1, NULL) AS a, d.c13 >= x'32' AS b, (d.c13, 1) = (X'32', 1) AS c, (d.c13, 1) IN ((X'32', 1)) AS d FROM (SELECT 2 AS c13 FROM products_tags) d

# ---- MID of two arguments is SUBSTRING(str, pos) ----
SELECT MID('abcdef', 3) AS a, MID('abcdef', -2) AS b, MID('abcdef', 0) AS c, MID('abcdef', 7) AS d, MID(NULL, 1) AS e, MID('abcdef', NULL) AS f, MID('añb', 2) AS g, MID('abcdef', 2, 3) AS h
SELECT _id, MID(name, 3) AS a, MID(name, -4) AS b, MID(name, _id) AS c, MID(email, loyalty_points) AS d FROM customers WHERE MID(name, 2) LIKE 'a%'

# ---- a binary string's characters are its bytes: CHAR_LENGTH and CHARACTER_LENGTH count them, as LENGTH does, and cuts, searches, padding and REVERSE take them ----
SELECT CHAR_LENGTH(x'C3A9') AS a, CHARACTER_LENGTH(CAST('é' AS BINARY)) AS b, LENGTH(x'C3A9') AS c, CHAR_LENGTH(0xC3A9) AS d, CHAR_LENGTH(CONCAT(x'C3A9', 'a')) AS e, CHAR_LENGTH(CHAR(195, 169)) AS f, CHAR_LENGTH(b'1100001111101001') AS g, CHAR_LENGTH(UPPER(x'C3A9')) AS h, CHAR_LENGTH(CAST('é' AS CHAR)) AS i, CHAR_LENGTH(IF(TRUE, x'C3A9', 'a')) AS j
SELECT _id, CHAR_LENGTH(CAST(CONCAT(name, 'é') AS BINARY)) AS a, CHARACTER_LENGTH(CONCAT(CAST(name AS BINARY), 'é')) AS b, CHAR_LENGTH(CONCAT(name, x'C3A9')) AS c, LENGTH(CAST(CONCAT(name, 'é') AS BINARY)) AS d, CHAR_LENGTH(IF(_id > 1, CAST(name AS BINARY), 'é')) AS e FROM customers WHERE CHAR_LENGTH(CAST(CONCAT(name, 'é') AS BINARY)) > 10
SELECT CHAR_LENGTH(d.b) AS a, CHAR_LENGTH(d.h) AS b, CHAR_LENGTH(d.t) AS c FROM (SELECT CAST('é' AS BINARY) AS b, x'C3A9' AS h, 'é' AS t FROM customers LIMIT 1) d
WITH w AS (SELECT CAST(name AS BINARY) AS b FROM customers WHERE _id < 3) SELECT CHAR_LENGTH(CONCAT(b, 'é')) AS n FROM w
SELECT LENGTH(LEFT(x'C3A9C3A9', 1)) AS a, LENGTH(SUBSTRING(x'C3A9C3A9', 2)) AS b, LENGTH(RIGHT(x'C3A9C3A9', 1)) AS c, LOCATE(x'A9', x'C3A9C3A9') AS d, INSTR(x'C3A9C3A9', x'C3') AS e, LENGTH(MID(CAST('éé' AS BINARY), 2, 2)) AS f, LOCATE('é', CAST('aéé' AS BINARY), 3) AS g, LENGTH(REVERSE(x'C3A9C3A9')) AS h, REVERSE(CAST('ab' AS BINARY)) = 'ba' AS i, LEFT(x'616263', 2) = 'ab' AS j, MID(0x616263, 2) = 'bc' AS k
SELECT _id, LEFT(CAST(name AS BINARY), 3) AS a, LENGTH(LEFT(CAST(CONCAT('é', name) AS BINARY), 3)) AS b, SUBSTRING(CAST(name AS BINARY), -3) AS c, LOCATE('a', CAST(name AS BINARY)) AS d, INSTR(CAST(CONCAT('é', name) AS BINARY), 'a') AS e, RIGHT(CAST(name AS BINARY), 2) AS f, REVERSE(CAST(name AS BINARY)) AS g, LENGTH(MID(CAST(CONCAT('éé', name) AS BINARY), 2, 3)) AS h, LOCATE('A', CAST(name AS BINARY)) AS i FROM customers WHERE _id < 6
SELECT LENGTH(INSERT(x'C3A9C3A9', 2, 1, 'z')) AS a, LENGTH(SUBSTRING_INDEX(x'C3A9C3A9', x'A9', 1)) AS b, LENGTH(LPAD(x'C3A9C3A9', 3, 'x')) AS c, LENGTH(RPAD(CAST('éé' AS BINARY), 6, 'x')) AS d, LENGTH(LPAD('é', 3, x'C3A9')) AS e, LENGTH(SUBSTRING_INDEX(CAST('aéb' AS BINARY), x'A9', -1)) AS f, INSERT(CAST('abc' AS BINARY), 2, 1, 'Z') = 'aZc' AS g
SELECT _id, LENGTH(INSERT(CAST(CONCAT('é', name) AS BINARY), 2, 1, 'z')) AS a, LENGTH(LPAD(CAST(CONCAT('é', name) AS BINARY), 4, 'x')) AS b, RPAD(CAST(name AS BINARY), 14, '-') AS c, SUBSTRING_INDEX(CAST(name AS BINARY), 'a', 1) AS d, LENGTH(SUBSTRING_INDEX(CAST(CONCAT(name, 'é', name) AS BINARY), x'A9', 1)) AS e FROM customers WHERE _id < 6
SELECT LOCATE(x'A9', 'aééé', 3) AS a, LOCATE(x'C3A9', 'aééé', 3) AS b, LOCATE(x'A9', 'aééé', 5) AS c, LOCATE(CAST('é' AS BINARY), 'aééé', 2) AS d, LOCATE('a', CAST('éaéa' AS BINARY), 4) AS e, LOCATE(x'C3A9', 'aéé', 3) AS f, INSTR('aéé', x'A9') AS g
SELECT _id, LOCATE(x'61', name, 3) AS a, LOCATE(CAST('a' AS BINARY), CONCAT('é', name), 4) AS b, INSTR(CONCAT('é', name), CAST('a' AS BINARY)) AS c FROM customers WHERE _id < 6
SELECT 0 AS c UNION SELECT UNIX_TIMESTAMP(name) FROM products WHERE _id < 'P-0003'
SELECT UNIX_TIMESTAMP(CONCAT(signup, '')) AS c, UNIX_TIMESTAMP(CONCAT('2024-01-01 10:00:00', '')) AS e FROM customers WHERE _id < 3


# ---- a decimal quotient made a text shows its type's places, a function's dividend its type's; comparisons round each decimal side to its type's places, an IN list of several and BETWEEN do not ----
SELECT t1._id, COALESCE((CAST(t3.`items.qty` AS DECIMAL(4,3)) / 0.1), '2023-12-31 23:59:59') AS c7 FROM products AS t1 LEFT JOIN orders_items AS t3 ON (t1._id = t3.`items.product_id`)
SELECT _id, CONCAT(CAST(price AS DECIMAL(6,1)) / 3) AS a, CAST(CAST(price AS DECIMAL(6,2)) / 3 AS CHAR) AS b, CONCAT(CAST(price AS DECIMAL(6,1)) / 3 / 7) AS c, IF(stock > 100, CAST(price AS DECIMAL(8,2)) / 9.99, 'x') AS d FROM products
SELECT 'a' AS x FROM customers t1 WHERE ((t1.loyalty_points / (t1.loyalty_points / 99.99)) <> 99.99)
SELECT _id, loyalty_points / (loyalty_points / 99.99) = 99.99 AS a, loyalty_points / (loyalty_points / 99.99) > 99.99 AS b, loyalty_points / (loyalty_points / 99.99) BETWEEN 99.99 AND 99.99 AS c, loyalty_points / (loyalty_points / 99.99) IN (99.99, 1) AS d, loyalty_points / (loyalty_points / 99.99) IN (99.99) AS e, loyalty_points / (loyalty_points / 99.99) <=> 99.99 AS f, 99.99 <= loyalty_points / (loyalty_points / 99.99) AS g FROM customers
SELECT _id, loyalty_points / 3.0 = ROUND(loyalty_points / 3.0, 5) AS a, loyalty_points / 3.0 > ROUND(loyalty_points / 3.0, 5) AS b, ABS(loyalty_points / 3.0) + 0 = ROUND(loyalty_points / 3.0, 5) AS c, loyalty_points / 3.0 * 3 = loyalty_points AS d, loyalty_points / 3.0 = ROUND(loyalty_points / 3.0, 5) * 1e0 AS e, NULLIF(loyalty_points / 3.0, ROUND(loyalty_points / 3.0, 5)) AS f FROM customers
SELECT 1/3.0 = 0.3333 AS a, 2/3.0 = 0.6667 AS b, 2/3.0 BETWEEN 0.6667 AND 1 AS c, 1/3.0 IN (0.3333) AS d, 1/3.0 NOT IN (0.3333) AS e, 1/3.0 IN (0.3333, 5) AS f, 1/3.0 = 0.3333e0 AS g, 1/3.0 = '0.3333' AS h, ROW(1/3.0, 1) = ROW(0.3333, 1) AS i
SELECT c.name FROM customers c JOIN orders o ON o.customer_id / 3.0 = ROUND(c._id / 3.0, 4) WHERE o.total / 7.0 > 100
# So does a merged derived table's or CTE's quotient column and an aggregate over quotients; two columns compared keep their values.
SELECT d._id FROM (SELECT _id, loyalty_points / 99.99 AS q FROM customers) d WHERE d.q = 42.1942
WITH w AS (SELECT _id, loyalty_points / 99.99 AS q FROM customers) SELECT w._id FROM w WHERE w.q = 42.1942
SELECT d._id FROM (SELECT _id, loyalty_points / 99.99 AS q FROM customers LIMIT 100) d WHERE d.q = 42.1942
SELECT d._id, e._id FROM (SELECT _id, loyalty_points / 99.99 AS q FROM customers) d JOIN (SELECT _id, loyalty_points / 99.99 AS q FROM customers) e ON d.q = e.q
SELECT category FROM products GROUP BY category HAVING SUM(stock / 7.5) IN (240.4, 185.8667)
SELECT category FROM products GROUP BY category HAVING SUM(stock / 7.5) = 240.4
SELECT d.category FROM (SELECT category, SUM(stock / 7.5) AS s FROM products GROUP BY category) d WHERE d.s = 185.8667
# And a scalar subquery's value compared with one.
SELECT _id FROM customers WHERE (SELECT loyalty_points / 99.99) = 42.1942
SELECT _id FROM customers c WHERE (SELECT MAX(o.total / 7.0) FROM orders o WHERE o.customer_id = c._id) > (SELECT 100.0)
SELECT c._id, (SELECT 1 / 3.0, 2) = (SELECT 0.3333, 2) AS b, (SELECT c._id / 3.0) = 0.3333 AS c FROM customers c WHERE c._id < 3
SELECT c._id, (SELECT SUM(stock / 7.5) FROM products WHERE category = 'books') = 240.4 AS a FROM customers c WHERE c._id < 3
SELECT _id FROM customers WHERE (SELECT loyalty_points / 99.99) IN (42.1942, 1)
# A subquery's aggregate over quotients (correlated or not, in WHERE and HAVING), and the quotients of ANY, ALL and IN subqueries, compare at their types' places too
SELECT c._id, (SELECT SUM(stock / 7.5) FROM products p WHERE p.category = 'books' AND c._id > 0) = 240.4 AS a, 240.4 = (SELECT SUM(stock / 7.5) FROM products p WHERE p.category = 'books') AS b, (SELECT SUM(stock / 7.5) FROM products WHERE category = 'books') <=> 240.4 AS d FROM customers c WHERE c._id < 3
SELECT 1 AS x FROM customers c WHERE c._id = 1 AND (SELECT AVG(stock / 7.5) FROM products WHERE category = 'books') = 34.34285714
SELECT c._id, (SELECT SUM(stock / 7.5) + 0 FROM products WHERE category = 'books') = 240.4 AS a, (SELECT SUM(stock / 7.5) FROM products WHERE category = 'books' HAVING SUM(stock) > 0) = 240.4 AS b FROM customers c WHERE c._id < 2
SELECT p.category, (SELECT SUM(q.stock / 7.5) FROM products q WHERE q.category = p.category) = 240.4 AS a FROM products p WHERE p._id < 'P-0006'
SELECT c._id, (SELECT d.q FROM (SELECT SUM(stock / 7.5) AS q FROM products WHERE category = 'books') d) = 240.4 AS a, (SELECT SUM(stock / 7.5), 1 FROM products WHERE category = 'books') = (240.4, 1) AS b FROM customers c WHERE c._id < 2
SELECT category FROM products GROUP BY category HAVING (SELECT SUM(stock / 7.5) FROM products WHERE category = 'books') = 240.4 AND category < 'c'
SELECT category FROM products GROUP BY category HAVING AVG(stock / 7.5) = (SELECT AVG(stock / 7.5) FROM products WHERE category = 'books')
SELECT 42.1942 IN (SELECT loyalty_points / 99.99 FROM customers) AS a, 42.1942 = ANY (SELECT loyalty_points / 99.99 FROM customers) AS b, 42.1942 <> ALL (SELECT loyalty_points / 99.99 FROM customers) AS c, 42.1942 NOT IN (SELECT loyalty_points / 99.99 FROM customers) AS d
SELECT COUNT(*) AS n FROM customers c WHERE 42.1942 IN (SELECT c2.loyalty_points / 99.99 FROM customers c2 WHERE c2._id = c._id)
SELECT c._id, 240.4 IN (SELECT SUM(stock / 7.5) FROM products GROUP BY category) AS a, 240.4 = ANY (SELECT SUM(stock / 7.5) FROM products GROUP BY category) AS b, 185.8667 IN (SELECT SUM(stock / 7.5) FROM products GROUP BY category) AS e, 240.4 >= ALL (SELECT SUM(stock / 7.5) FROM products GROUP BY category) AS f FROM customers c WHERE c._id < 2

# ---- a grouped union operand holds its items at their types' places, a constant quotient too; a DISTINCT one its keys, and an item over an aggregate every digit ----
SELECT (1.5 / 99.99) AS c FROM products GROUP BY category UNION ALL SELECT 0.123456
SELECT (1.5 / 99.99) AS c FROM products GROUP BY 1 UNION ALL SELECT 0.123456
SELECT (1.5 / 99.99) AS c FROM products UNION ALL SELECT 0.123456
SELECT DISTINCT (1.5 / 99.99) AS c FROM products UNION ALL SELECT 0.123456
SELECT DISTINCT stock / 99.99 AS c FROM products UNION ALL SELECT 0.123456
SELECT (1.5 / 99.99) AS c, COUNT(*) AS n FROM products UNION ALL SELECT 0.123456, 1
SELECT (1.5 / 99.99) + 1 AS c FROM products GROUP BY 1 UNION ALL SELECT 0.123456
SELECT stock / 99.99 AS c FROM products WHERE stock IS NOT NULL GROUP BY stock UNION ALL SELECT 0.123456
SELECT MIN(stock) / 99.99 AS c FROM products GROUP BY category UNION ALL SELECT 0.123456
SELECT 1.5 / 99.99 AS c, category FROM products GROUP BY category UNION ALL SELECT 0.123456, 'x'
SELECT 1.5 / 99.99 AS c FROM products GROUP BY category UNION SELECT 0.123456
SELECT 1.5 / 99.99 AS c FROM products GROUP BY category UNION ALL SELECT 1e0
SELECT 1.5 / 99.99 AS c FROM products GROUP BY category UNION ALL SELECT 'a'
SELECT 0.123456 AS c UNION ALL SELECT 1.5 / 99.99 FROM products GROUP BY category
SELECT DISTINCT 1.5 / 99.99 AS c, COUNT(*) AS n FROM products UNION ALL SELECT 0.123456, 1
SELECT MAX(stock / 99.99) AS c FROM products GROUP BY category UNION ALL SELECT 0.123456
SELECT IF(COUNT(*) > 1, 1.5 / 99.99, 0) AS c FROM products GROUP BY category UNION ALL SELECT 0.123456
# DISTINCT over aggregates without GROUP BY (one row, also grouped by constants) or over a grouping whose every key it selects merges no rows: what is made of an aggregate keeps every digit, as without it; a DISTINCT that may merge groups holds them at their places
SELECT DISTINCT category AS k, SUM(stock) / 7 AS a FROM products GROUP BY 1 UNION ALL SELECT 'x', 0.123456
SELECT DISTINCT 1 AS k, SUM(DISTINCT 1) / COUNT(*) AS q FROM customers GROUP BY k UNION SELECT 2, 0.1 / 0.1
SELECT DISTINCT SUM(DISTINCT stock) / COUNT(*) AS a FROM products GROUP BY category UNION ALL SELECT 0.123456
SELECT DISTINCT stock > 100 AS k, SUM(stock) / 7 AS a FROM products GROUP BY stock UNION ALL SELECT 2, 0.123456
SELECT DISTINCT SUM(stock / 7.0) AS a, SUM(stock) / 7 AS c, 1.5 / 99.99 AS d FROM products UNION ALL SELECT 0.12345678, 0.12345678, 0.123456
SELECT DISTINCT 1.5 AS a, SUM(DISTINCT 1) / COUNT(*) AS q FROM customers UNION SELECT 99.99, 0.1 / 0.1
SELECT 'a' AS x, 'b' AS y UNION ALL SELECT DISTINCT 2.25 / 1.25, SUM(stock) / 7 FROM products HAVING COUNT(*) > 1
SELECT CONCAT(d.b) AS t, d.b * 1000000 AS u FROM (SELECT DISTINCT SUM(stock) / 7 AS b FROM products) d
# A hexadecimal or bit literal among the texts BETWEEN, IN, CASE x WHEN or FIELD compares makes them all compare as binary strings
SELECT 'Z' BETWEEN 'gift' AND B'0111101001111010' AS a, 'Z' NOT BETWEEN 'gift' AND x'7A7A' AS b, x'5A' BETWEEN 'A' AND 'z' AS c, 'b' BETWEEN x'41' AND 'c' AS d
SELECT 'Z' IN ('z', x'41') AS a, CASE 'Z' WHEN 'z' THEN 1 WHEN x'41' THEN 2 ELSE 0 END AS b, FIELD('Z', 'z', x'41') AS c, 'A' IN ('a', x'41') AS e, 'b' NOT IN ('B', 0x62) AS g
SELECT COUNT(*) AS n FROM products WHERE 'Z' BETWEEN 'gift' AND x'7A7A'
# ORDER BY a decimal quotient sorts by the places it shows, as MySQL sorts, so later keys break its ties
SELECT order_no, ((-3.75 / 2.25) / order_no) AS c5 FROM orders ORDER BY c5 ASC, order_no DESC LIMIT 3
SELECT order_no FROM orders ORDER BY 1.5 / order_no, order_no DESC LIMIT 3
# BETWEEN's operand bound once keeps its table's collation
SELECT DISTINCT status FROM orders t1 WHERE CONCAT_WS('-', COALESCE(t1.status, NULL), (0 = 1e0)) BETWEEN 'Kari Silva' AND 'paid' ORDER BY 1
# FROM_UNIXTIME takes a decimal quotient's seconds at the places its type shows, rounded (MySQL's 0.5 / 4231 is 0.00012)
differs: MariaDB cuts the quotient's seconds at its five places (00:00:00.00011); MySQL rounds them (00:00:00.00012), as here :: SELECT FROM_UNIXTIME(0.5 / loyalty_points) AS c FROM customers WHERE _id < 3
SELECT FROM_UNIXTIME(0.5 / 4) AS c, FROM_UNIXTIME(1.25 / 5) AS d
# A sum, difference or product of a folded IF made a text shows the IF's type's places
SELECT CAST((IF(NULL, 2.25, 0.1) - items_idx) AS CHAR) AS a, CAST(IF(NULL, 2.25, 0.1) * 3 AS CHAR) AS b, CONCAT(IF(NULL, 2.25, 0.1) + 1) AS c FROM orders_items WHERE items_idx < 2 ORDER BY items_idx LIMIT 3
# A TIME in arithmetic is the integer its digits spell, with fractional digits a decimal at their places
SELECT order_no, CAST(date AS TIME) + 1 AS a, TIME '01:02:03.25' * 2 AS b, TIME '10:00:00' - CAST(date AS TIME) AS c, IF(order_no > 20240000002, TIME '01:00:00.5', TIME '02:00:00') + 0 AS d, TIME '01:02:03' DIV 2 AS e, TIME '-00:00:01.5' % 7 AS f FROM orders WHERE order_no < 20240000005
# A hexadecimal or bit literal is an integer argument of ABS, ROUND, FLOOR, CEIL, TRUNCATE and MOD
SELECT _id, ABS(0x41) AS a, ROUND(0x41) AS b, FLOOR(b'101') AS c, CEILING(0x41) AS d, MOD(0x41, 3) AS e, MOD(stock, 0x07) AS f, TRUNCATE(0x41, 0) AS g, ABS(0x41) + stock AS h FROM products WHERE _id < 'P-0004'
# UNIX_TIMESTAMP is a signed BIGINT: beside a negative integer in a union it stays one
SELECT UNIX_TIMESTAMP('2024-01-01 00:00:00') AS u UNION ALL SELECT -1 UNION ALL SELECT UNIX_TIMESTAMP(CAST(signup AS DATETIME)) FROM customers WHERE _id < 3
# A hexadecimal literal beside a text column in a union yields to its character set; beside a text literal the binary string stays
SELECT name AS c FROM products WHERE _id < 'P-0003' UNION SELECT 0x41 UNION SELECT 'q'
SELECT 0x42 AS c UNION SELECT 'b' UNION SELECT NULL
# MID takes SUBSTRING's FROM and FOR
SELECT _id, MID(name FROM 2 FOR 3) AS a, MID(name FROM -3) AS b, MID(name FROM 2) AS c FROM products WHERE _id < 'P-0004'
# A derived table's column of TIMEs read pushed down is a TIME again: a number by its digits, compared as a span
SELECT order_no, d.t + 0 AS a, d.u * 2 AS b, CAST(d.t AS DECIMAL(8,1)) AS c, d.t < '9' AS e, d.u > d.t AS f FROM orders, (SELECT TIME '01:00:00.5' t, TIME '02:00:00' u) d WHERE order_no < 20240000004
SELECT d.t + 0 AS a, d.t < '9' AS b, CAST(d.t AS DECIMAL(8,1)) AS c FROM (SELECT TIME '10:00:00.5' t FROM products LIMIT 1) d
SELECT d.t + 0 AS a, d.t < '9' AS b FROM (SELECT TIMEDIFF(TIME '10:00:00', '00:00:00') t, name FROM products ORDER BY name LIMIT 2) d
# ---- a WITH in front of a chain of unions defines its CTEs for the whole chain, which stays one column of the whole chain's type ----
WITH q(n) AS (SELECT loyalty_points FROM customers) SELECT 99.99 AS c UNION SELECT 1.5 / n FROM q UNION SELECT 2.25 / 0.1
ordered: WITH q AS (SELECT loyalty_points AS n FROM customers WHERE _id < 5) SELECT 1.5 / n AS c FROM q UNION SELECT 2 UNION ALL SELECT 0.25 / 7 ORDER BY 1
WITH q AS (SELECT 1 AS n), r AS (SELECT n + 1 AS m FROM q) SELECT m FROM r UNION SELECT n FROM q UNION ALL SELECT m * 10 FROM r

# ---- a text whose length only the row tells (REPEAT, SPACE, LPAD, RPAD by a column) is a LONGTEXT, whose length holds every value ----
SELECT _id, REPEAT(email, loyalty_points) AS r, LENGTH(REPEAT(email, loyalty_points)) AS n, CONCAT('a', LPAD(name, loyalty_points, '*')) AS p FROM customers WHERE _id < 4
SELECT MAX(REPEAT(email, loyalty_points)) AS m FROM customers
SELECT d.r FROM (SELECT REPEAT(email, loyalty_points) AS r FROM customers WHERE _id < 3) d UNION ALL SELECT 'a'

# ---- a derived table's constant text read by a correlated subquery compares under the connection's collation ----
SELECT 0 AS c6 FROM (SELECT 7 AS k1, 'Classic Hammer' AS k2) AS d3 WHERE NOT EXISTS (SELECT 1 FROM orders AS t4 WHERE (d3.k2 <= 'chen.perez46@example.test'))
SELECT d3.k1 FROM (SELECT 7 AS k1, 'Classic Hammer' AS k2) AS d3 WHERE d3.k1 IN (SELECT 7 FROM orders AS t4 WHERE d3.k2 <= 'chen')
SELECT d3.k1 FROM (SELECT 7 AS k1, 'Classic Hammer' AS k2) AS d3 WHERE d3.k1 = ANY (SELECT 7 FROM orders AS t4 WHERE d3.k2 <= 'chen')
SELECT (SELECT COUNT(*) FROM orders AS t4 WHERE d3.k2 <= 'chen') AS n, (SELECT MIN(t4.order_no) FROM orders AS t4 WHERE d3.k2 = 'classic hammer') AS m FROM (SELECT 7 AS k1, 'Classic Hammer' AS k2) AS d3
SELECT d3.k1 FROM (SELECT 7 AS k1, 'Classic Hammer' AS k2) AS d3 GROUP BY d3.k1, d3.k2 HAVING EXISTS (SELECT 1 FROM orders AS t4 WHERE d3.k2 <= 'chen')
SELECT d3.k1 FROM (SELECT 7 AS k1, 'Classic Hammer' AS k2 UNION ALL SELECT 8, 'apple') AS d3 WHERE EXISTS (SELECT 1 FROM orders AS t4 WHERE d3.k2 < 'B' AND t4._id = 1)
SELECT c.name FROM customers AS c WHERE c._id < 4 AND EXISTS (SELECT 1 FROM (SELECT 'Classic Hammer' AS k2) AS d WHERE EXISTS (SELECT 1 FROM orders AS t4 WHERE d.k2 <= 'chen' AND t4._id = c._id))
SELECT d.k FROM (SELECT 'Classic' AS k UNION ALL SELECT name FROM customers WHERE _id = 1) AS d WHERE EXISTS (SELECT 1 FROM orders AS t4 WHERE d.k <= 'chen' AND t4._id = 1)
SELECT d.k FROM (SELECT name AS k FROM customers WHERE _id < 3 UNION ALL SELECT 'Classic') AS d WHERE EXISTS (SELECT 1 FROM orders AS t4 WHERE d.k <= 'chen' AND t4._id = 1)
WITH c AS (SELECT 'Classic Hammer' AS k2) SELECT 1 AS x FROM c WHERE NOT EXISTS (SELECT 1 FROM orders AS t4 WHERE c.k2 <= 'chen')
SELECT d.k FROM (SELECT 'Classic' AS k) AS d JOIN customers AS c ON c._id = 1 WHERE EXISTS (SELECT 1 FROM orders AS t4 WHERE d.k <= 'chen' AND c.name > 'A' AND t4._id = 1)

# ---- TIMEDIFF of a constant text and an aggregate of a constant takes the aggregate argument's digits ----
SELECT TIMEDIFF(CONCAT_WS('-', TIMESTAMP '2024-03-01 00:00:00'), MIN(TIMESTAMP '2022-12-31 08:00:00')) AS c3 FROM products_tags AS t1
SELECT CONCAT(TIMEDIFF('2024-03-01 00:00:00', MIN(TIMESTAMP '2022-12-31 08:00:00'))) AS c3, CONCAT(TIMEDIFF(MAX('2024-03-01 00:00:00'), '2024-02-01')) AS c4 FROM products_tags AS t1
differs: AVG of a decimal quotient per group adds the exact quotients, as it does ungrouped (-26.6906666667); MariaDB, as MySQL when it groups through a temporary table, keeps the running sum at the quotient's six places (-26.6906670000) :: SELECT t._id, AVG(100.09 / -3.75) AS a FROM customers t GROUP BY t._id
differs: MariaDB's TIME ends at 838:59:59.999999; MySQL's at 838:59:59.000000, where a span past it is held (here at the one digit of MIN's DATETIME(1)) :: SELECT CONCAT(TIMEDIFF('2024-03-01 00:00:00', MIN(TIMESTAMP '2022-12-31 08:00:00.5'))) AS c3 FROM products_tags AS t1

# ---- a derived table's column of NULL gives a choice of datetimes no fractional digits ----
SELECT CASE WHEN NULL THEN 'a' ELSE COALESCE(TIMESTAMP '2024-01-01 00:00:00', d13.c12) END AS a, CONCAT(COALESCE(TIMESTAMP '2024-01-01 00:00:00', d13.c12)) AS b, CONCAT(IFNULL(d13.c12, TIMESTAMP '2023-06-15 12:30:00')) AS c FROM (SELECT NULL AS c12 FROM (SELECT '+1 759 8514' AS k1) AS d2) AS d13
SELECT CONCAT(COALESCE(TIMESTAMP '2024-01-01 00:00:00', d.c)) AS a, IF(d.k > 1, 'x', COALESCE(d.c, TIMESTAMP '2021-01-01 00:00:00')) AS b FROM (SELECT NULL AS c, _id AS k FROM customers WHERE _id < 4) AS d
SELECT CASE WHEN NULL THEN 'a' ELSE COALESCE(TIMESTAMP '2024-01-01 00:00:00', IFNULL(d13.c12, NULL)) END AS a FROM (SELECT NULL AS c12 FROM (SELECT '+1 759 8514' AS k1) AS d2) AS d13

# ---- a WHERE over an array table joined under a further condition reads none of the rows the condition rejects ----
SELECT 1e0 AS c FROM products_tags t1 RIGHT OUTER JOIN products t7 ON (t1._id = t7._id AND t1.tags_idx = 2) WHERE LOWER(t1.tags) LIKE '%ka%'
SELECT t7._id, t1.tags FROM products_tags t1 RIGHT JOIN products t7 ON t1._id = t7._id AND t1.tags_idx = 0 WHERE LOWER(t1.tags) LIKE '%a%'
SELECT COUNT(*) AS n, SUM(UPPER(oi.`items.product_id`) LIKE 'P-000%') AS s FROM orders o LEFT JOIN orders_items oi ON o._id = oi._id AND oi.`items.qty` > 2 WHERE CONCAT(oi.`items.product_id`, '') LIKE 'P-%'

# ---- a datetime literal is a DATETIME of the fractional digits it is written with: its text, MIN, MAX, choices, derived tables, unions ----
SELECT CONCAT(TIMESTAMP '2024-01-01 00:00:00.5') AS a, CAST(TIMESTAMP '2024-01-01 00:00:00.25' AS CHAR) AS b, TIMESTAMP '2024-01-01 00:00:00.5' AS c, CONCAT(TIMESTAMP '2024-01-01 00:00:00.123') AS d, CONCAT(TIMESTAMP '2024-01-01 00:00:00.50') AS e
SELECT _id, CONCAT(IF(_id > 2, TIMESTAMP '2024-01-01 00:00:00.5', TIMESTAMP '2024-01-01 00:00:00.25')) AS a, CONCAT(COALESCE(NULL, TIMESTAMP '2024-01-01 00:00:00.5')) AS b, CONCAT(CASE WHEN _id = 1 THEN TIMESTAMP '2024-01-01 10:00:00' ELSE TIMESTAMP '2024-01-01 00:00:00.5' END) AS c, CONCAT(IF(_id > 1, signup, TIMESTAMP '2024-01-01 00:00:00.5')) AS d FROM customers WHERE _id < 4
SELECT CONCAT(MIN(TIMESTAMP '2022-12-31 08:00:00.5')) AS a, CONCAT(MAX(TIMESTAMP '2022-12-31 08:00:00.25')) AS b, MIN(TIMESTAMP '2022-12-31 08:00:00.5') AS c, TIMEDIFF('2023-01-01 00:00:00', MAX(TIMESTAMP '2022-12-31 08:00:00.25')) AS d FROM customers
SELECT vip, CONCAT(GREATEST(TIMESTAMP '2024-01-01 00:00:00.5', TIMESTAMP '2023-01-01 00:00:00.25')) AS a, CONCAT(LEAST(TIMESTAMP '2024-01-01 00:00:00.5', TIMESTAMP '2024-03-01 00:00:00')) AS b, CONCAT(MAX(TIMESTAMP '2024-01-01 00:00:00.5')) AS c FROM customers GROUP BY vip
SELECT CONCAT(d.t) AS a, TIMEDIFF(d.t, '2024-01-01 00:00:00') AS b, d.t AS c FROM (SELECT TIMESTAMP '2024-01-01 00:00:00.5' AS t FROM customers WHERE _id < 3) AS d
WITH c AS (SELECT TIMESTAMP '2024-01-01 00:00:00.5' AS t FROM orders WHERE order_no < 20240000003) SELECT CONCAT(t) AS a, CAST(t AS CHAR) AS b FROM c
SELECT CONCAT(t) AS a, t AS b FROM (SELECT TIMESTAMP '2024-01-01 00:00:00.5' AS t UNION ALL SELECT TIMESTAMP '2024-01-01 00:00:00.25' UNION ALL SELECT TIMESTAMP '2024-01-01 10:00:00') AS u
SELECT CONCAT(t) AS a FROM (SELECT signup AS t FROM customers WHERE _id < 3 UNION ALL SELECT TIMESTAMP '2024-01-01 00:00:00.5') AS u
SELECT UNIX_TIMESTAMP(TIMESTAMP '2024-01-01 00:00:00.5') AS a, TIMEDIFF(TIMESTAMP '2024-01-01 00:00:00.5', TIMESTAMP '2024-01-01 00:00:00') AS b, CONCAT(TIMEDIFF(TIMESTAMP '2024-01-02 00:00:00.25', '2024-01-01 00:00:00')) AS c, TIME '01:00:00.25' AS d
SELECT DATE_ADD(TIMESTAMP '2024-01-01 00:00:00.5', INTERVAL 1 DAY) AS a, CONCAT(DATE_ADD(TIMESTAMP '2024-01-01 00:00:00.5', INTERVAL 1 SECOND)) AS b, CONCAT(TIMESTAMPADD(HOUR, 2, TIMESTAMP '2024-01-01 00:00:00.25')) AS c, CONCAT(TIMESTAMP '2024-01-01 00:00:00.5' - INTERVAL 1 DAY_HOUR) AS d, CONCAT(DATE_ADD(MIN(TIMESTAMP '2024-01-01 00:00:00.5'), INTERVAL 1 MONTH)) AS e FROM customers
mysql: SELECT TIMESTAMP '2024-01-01 00:00:00.5' + 0 AS a, TIMESTAMP '2024-01-01 00:00:00.25' * 1 AS b

# ---- a choice of whole-second datetimes beside a NULL-only operand (NULLIF(NULL, x), LEAST(NULL, NULL), IF(c, NULL, NULL)) has no fractional digits ----
SELECT CONCAT(d.c) AS a FROM (SELECT IF(TRUE, TIMESTAMP '2024-01-01 00:00:00', NULLIF(NULL, TIMESTAMP '2024-01-01 00:00:00')) AS c FROM products LIMIT 1) AS d
SELECT d._id, CONCAT(d.a) AS a, CAST(d.b AS CHAR) AS b, CONCAT(d.c) AS c, CONCAT(IFNULL(d.e, TIMESTAMP '2023-06-15 12:30:00')) AS e FROM (SELECT _id, CASE WHEN price > 20 THEN TIMESTAMP '2024-01-01 00:00:00' ELSE NULLIF(NULL, TIMESTAMP '2023-06-15 12:30:00') END AS a, IF(price > 20, TIMESTAMP '2024-01-01 00:00:00', LEAST(NULL, NULL)) AS b, IFNULL(NULLIF(NULL, TIMESTAMP '2024-01-01 00:00:00'), TIMESTAMP '2023-06-15 12:30:00') AS c, IF(price > 20, TIMESTAMP '2024-01-01 00:00:00', IF(price > 20, NULL, NULL)) AS e FROM products) AS d WHERE d._id < 'P-0004'
WITH q AS (SELECT COALESCE(NULL, NULLIF(NULL, NULL), TIMESTAMP '2024-01-01 00:00:00') AS a, GREATEST(NULLIF(NULL, TIMESTAMP '2024-01-01 00:00:00'), TIMESTAMP '2023-06-15 12:30:00') AS b FROM products LIMIT 2) SELECT CONCAT(a) AS a, CONCAT(b) AS b FROM q
SELECT CONCAT(u.c) AS a FROM (SELECT IF(price > 20, NULLIF(NULL, TIMESTAMP '2024-01-01 00:00:00'), TIMESTAMP '2023-06-15 12:30:00') AS c FROM products UNION ALL SELECT TIMESTAMP '2024-01-01 00:00:00') AS u
SELECT CONCAT(MAX(d.c)) AS a, CONCAT(MIN(d.e)) AS e FROM (SELECT IF(price > 20, GREATEST(TIMESTAMP '2024-01-01 00:00:00', NULLIF(NULL, TIMESTAMP '2023-06-15 12:30:00')), TIMESTAMP '2023-06-15 12:30:00') AS c, COALESCE(NULLIF(NULL, TIMESTAMP '2024-01-01 00:00:00'), TIMESTAMP '2024-01-01 00:00:00') AS e FROM products) AS d
SELECT IF(price > 20, TIMESTAMP '2024-01-01 00:00:00', IF(price > 20, NULL, NULL)) AS a FROM products UNION SELECT 'a'

# ---- a stored datetime folded to NULL (LEAST(date, NULL)) keeps its fractional digits for the union beside it ----
SELECT CONCAT(u.c) AS a FROM (SELECT LEAST(date, NULL) AS c FROM orders UNION SELECT TIMESTAMP '2024-01-01 00:00:00') AS u
WITH q AS (SELECT TIMESTAMP '2024-01-01 00:00:00' AS c UNION SELECT LEAST(NULLIF(NULL, TIMESTAMP '2024-01-01 00:00:00'), date) FROM orders) SELECT CONCAT(c) AS a FROM q

# ---- a choice of TIMEs beside a NULL-only operand is a TIME; a choice of whole-second TIMEs lends a datetime no digits ----
SELECT CONCAT(u.c) AS a FROM (SELECT IF(total > 100, TIME '10:00:00', NULLIF(NULL, TIME '10:00:00')) AS c FROM orders UNION SELECT TIMESTAMP '2024-01-01 00:00:00') AS u
SELECT CONCAT(GREATEST(IF(total > 100, TIME '10:00:00', NULL), TIMESTAMP '2024-01-01 00:00:00')) AS a, CONCAT(LEAST(CASE WHEN total > 100 THEN CAST('09:00:00' AS TIME) ELSE NULLIF(NULL, TIME '10:00:00') END, TIMESTAMP '2999-01-01 00:00:00')) AS b FROM orders

# ---- a scalar subquery of whole-second datetimes gives a choice or comparison of datetimes no fractional digits ----
SELECT _id, CONCAT((SELECT MIN(TIMESTAMP '2024-01-01 00:00:00') FROM orders o WHERE o.customer_id = c._id)) AS a, CONCAT(COALESCE((SELECT MIN(TIMESTAMP '2024-01-01 00:00:00') FROM orders o WHERE o.customer_id = c._id), TIMESTAMP '2023-01-01 00:00:00')) AS b, CONCAT(IFNULL((SELECT MAX(o.date) FROM orders o WHERE o.customer_id = c._id), TIMESTAMP '2024-01-01 00:00:00')) AS d FROM customers c
SELECT CONCAT(GREATEST((SELECT IF(price > 20, TIMESTAMP '2024-01-01 00:00:00', NULLIF(NULL, TIMESTAMP '2024-01-01 00:00:00')) FROM products ORDER BY _id LIMIT 1), TIMESTAMP '2020-01-01 00:00:00')) AS a

# ---- a scalar subquery of a TIME is a TIME: its column's type, its reading as a number, its place on the current date beside a datetime ----
SELECT (SELECT TIME '10:00:00') AS a, (SELECT CAST(c AS TIME) FROM (SELECT IF(price > 20, TIMESTAMP '2024-01-01 00:00:00', NULLIF(NULL, TIMESTAMP '2024-01-01 00:00:00')) AS c FROM products ORDER BY _id LIMIT 1) AS d) AS b
SELECT CONCAT(GREATEST((SELECT TIME '10:00:00' FROM orders LIMIT 1), TIMESTAMP '2024-01-01 00:00:00')) AS a, CONCAT(GREATEST((SELECT CAST(total AS TIME) FROM orders ORDER BY _id LIMIT 1), TIMESTAMP '2024-01-01 00:00:00')) AS b, CONCAT(LEAST((SELECT TIME '10:00:00'), TIMESTAMP '2999-01-01 00:00:00')) AS c
SELECT (SELECT TIME '10:00:00') + 0 AS a, (SELECT TIME '10:00:00') < TIME '9:00:00' AS b, CONCAT((SELECT TIME '10:00:00.5')) AS c

# ---- LEAST of a date and a text that reads as no date is the zero date, on both roads; MIN and MAX of TIMEs are TIMEs ----
SELECT LEAST('2024-13-01', DATE '2024-02-29') AS a, GREATEST('abc', DATE '2024-02-29') AS b, LEAST('abc', DATE '2024-02-29') AS c, LEAST(TIMESTAMP '2024-01-01 10:00:00', 'abc') AS d, LEAST(DATE '2024-01-01', 1) AS e, LEAST(DATE '2024-01-01', 'abc') IS NULL AS f, LEAST(DATE '2024-01-01', 'abc') < DATE '2000-01-01' AS g
SELECT COUNT(*) AS n FROM orders WHERE (LEAST('2024-13-01', DATE '2024-02-29') IS NOT NULL)
SELECT COUNT(*) AS n FROM orders WHERE date > LEAST(DATE '2024-01-01', 'abc')
SELECT COUNT(*) AS n FROM orders WHERE LEAST(date, status) < '2000-01-01'
SELECT order_no, LEAST(date, status) AS a, LEAST(DATE(date), status) AS b, GREATEST(date, status) AS c, CONCAT(LEAST(DATE(date), status), '') AS d, CAST(LEAST(date, status) AS CHAR) AS e, IFNULL(LEAST(date, 'x'), 'n') AS f FROM orders WHERE order_no < 20240000004
SELECT l, COUNT(*) AS n FROM (SELECT LEAST(DATE(date), status) AS l FROM orders) d GROUP BY l
SELECT MAX(LEAST(DATE(date), status)) AS m, MIN(LEAST(DATE(date), status)) AS n, COUNT(DISTINCT LEAST(date, status)) AS k FROM orders
ordered: SELECT order_no, LEAST(DATE(date), IF(order_no % 2 = 0, status, '2023-01-01')) AS l FROM orders ORDER BY l, order_no LIMIT 5
mysql: SELECT LEAST(DATE '2024-01-01', 'abc') + 0 AS a, LEAST(DATE '2024-01-01', 'abc') = 0 AS c, CAST(LEAST(DATE '2024-01-01', 'abc') AS SIGNED) AS d
differs: MariaDB compares a TIME beside a text as TIMEs; MySQL compares them as texts (as temporal values only beside a DATE or DATETIME) :: SELECT GREATEST(TIME '10:00:00', '9:00:00') AS a, LEAST(TIME '10:00:00', '9:00:00') AS b, GREATEST(TIME '10:00:00', 'abc') AS c
SELECT MAX(TIME '10:00:00') AS a, MIN(TIME '10:00:00.25') AS b, MIN(TIMEDIFF('10:00:00', '01:00:00.5')) AS c, MAX(TIME '10:00:00') + 0 AS d, MIN(TIMEDIFF('10:00:00', '01:00:00')) + 0 AS e FROM products
SELECT MAX(t) AS e, MIN(f) AS f, MAX(g) AS g FROM (SELECT CAST(CONCAT(stock, ':00:00') AS TIME) AS t, TIMEDIFF(CONCAT(stock, ':00:00'), '00:00:00.5') AS f, TIMEDIFF(TIME '10:00:00', TIME '01:00:00') AS g FROM products) d
SELECT category, MAX(TIMEDIFF(CONCAT(stock, ':00:00'), '00:00:00')) AS m, MIN(CAST(CONCAT(stock, ':00:00') AS TIME)) AS n FROM products GROUP BY category HAVING MAX(CAST(CONCAT(stock, ':00:00') AS TIME)) > TIME '300:00:00'
SELECT MAX(t) AS m, MIN(t) AS n FROM (SELECT CASE WHEN stock > 100 THEN TIME '99:00:00' ELSE TIME '100:00:00' END AS t FROM products) d
SELECT category, MAX(IF(stock > 100, TIME '99:00:00', TIME '100:00:00')) AS m FROM products GROUP BY category
SELECT MAX(TIMEDIFF(date, '2024-01-01 00:00:00')) AS m, MIN(TIMEDIFF(date, '2024-01-01 00:00:00')) AS n FROM orders WHERE date BETWEEN '2023-12-15' AND '2024-02-01'

# ---- a scalar subquery of MAX of TIMEs is a TIME beside a datetime on both roads ----
SELECT CONCAT(GREATEST((SELECT MAX(TIME '10:00:00') FROM orders), TIMESTAMP '2024-01-01 00:00:00')) AS a, (SELECT MAX(TIME '10:00:00') FROM orders) AS b

# ---- long texts built from a column: repeated by doubling, reversed in memory ----
SELECT _id, MD5(REVERSE(REPEAT(email, loyalty_points))) AS r, LENGTH(REPEAT(name, loyalty_points)) AS n, LENGTH(SPACE(loyalty_points * 3)) AS s, MD5(LPAD(name, loyalty_points, 'xyz')) AS p FROM customers
SELECT COUNT(*) AS c FROM customers WHERE RTRIM(REVERSE(REPEAT(email, loyalty_points))) NOT LIKE 'x%'

# ---- a decimal operand of a double sum or product is computed exactly first, and its places set the double's decimals ----
SELECT TRUNCATE(1e0, 1) * (1.5 * 0.5) AS b, (0.1 + 0.2) + 0e0 = 0.3 AS c, 0e0 + (0.1 + 0.2) = 0.3 AS d, 0.1 + 0.2 + 0e0 = 0.3 AS d2, 0e0 + 0.1 + 0.2 = 0.3 AS d3, TRUNCATE(1e0, 1) * 1.5 * 0.5 AS g, 1.5 * 0.5 * TRUNCATE(1e0, 1) AS h
SELECT order_no, TRUNCATE(total * 1e0, 1) * (total * 0.5) AS a, (total + 0.25) + TRUNCATE(total * 1e0, 1) AS b, TRUNCATE(total * 1e0, 1) * (0.5 * 0.5) AS c FROM orders WHERE order_no < 20240000010
