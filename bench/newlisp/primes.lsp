; Arithmetic in loops: counts the primes below 200000 by trial division with odd
; divisors, using while loops with integer +, *, % and comparisons.
; Expected result: 17984
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (primep n)
  (let ((d 3))
    (while (and (not (< n (* d d))) (!= (% n d) 0))
      (setq d (+ d 2)))
    (< n (* d d))))

(define (count-primes limit)
  (let ((n 3) (found 1))
    (while (< n limit)
      (if (primep n) (setq found (+ found 1)))
      (setq n (+ n 2)))
    found))

(report (count-primes 200000) 17984)
(exit)
